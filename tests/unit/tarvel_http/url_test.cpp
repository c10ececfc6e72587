// SPDX-License-Identifier: Apache-2.0

#include "support/throws_message.h"

#include <tarvel/http/url.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace Tarvel::Http {
namespace {

struct ValidUrl {
  std::string url;
  bool isSecure;
  std::string host;
  int port;
  std::string path;
};

void PrintTo(const ValidUrl &valid, std::ostream *out) {
  *out << valid.url;
}

class ParseHttpURLAccepts : public testing::TestWithParam<ValidUrl> {};

TEST_P(ParseHttpURLAccepts, AndReturnsSchemeHostPortAndPath) {
  const ValidUrl &expected = GetParam();
  bool isSecure = !expected.isSecure;
  std::string host;
  int port = 0;
  std::string path;
  ParseHttpURL(expected.url, isSecure, host, port, path);
  EXPECT_EQ(isSecure, expected.isSecure);
  EXPECT_EQ(host, expected.host);
  EXPECT_EQ(port, expected.port);
  EXPECT_EQ(path, expected.path);
}

const std::string LABEL_63(63, 'a');
const std::string HOST_253 = LABEL_63 + "." + LABEL_63 + "." + LABEL_63 + "." + std::string(61, 'b');

INSTANTIATE_TEST_SUITE_P(
    Urls, ParseHttpURLAccepts,
    testing::Values(ValidUrl{"https://sts.example/STS/trust", true, "sts.example", 443, "/STS/trust"},
                    ValidUrl{"http://sts.example/STS/trust", false, "sts.example", 80, "/STS/trust"},
                    ValidUrl{"https://sts.example", true, "sts.example", 443, "/"},
                    ValidUrl{"https://sts.example/", true, "sts.example", 443, "/"},
                    ValidUrl{"HTTPS://STS.Example/Path", true, "STS.Example", 443, "/Path"},
                    ValidUrl{"https://sts.example:7444/x", true, "sts.example", 7444, "/x"},
                    ValidUrl{"https://sts.example:1", true, "sts.example", 1, "/"},
                    ValidUrl{"https://sts.example:65535", true, "sts.example", 65535, "/"},
                    ValidUrl{"https://sts.example:00443", true, "sts.example", 443, "/"},
                    ValidUrl{"https://sts.example?q", true, "sts.example", 443, "/?q"},
                    ValidUrl{"https://sts.example/a?b=c&d=%20e", true, "sts.example", 443, "/a?b=c&d=%20e"},
                    ValidUrl{"https://sts.example/a?b?c/d", true, "sts.example", 443, "/a?b?c/d"},
                    ValidUrl{"https://sts.example/a?", true, "sts.example", 443, "/a?"},
                    ValidUrl{"https://sts.example/a#fragment", true, "sts.example", 443, "/a"},
                    ValidUrl{"https://sts.example#fragment", true, "sts.example", 443, "/"},
                    ValidUrl{"https://sts.example/%2F%41/../b", true, "sts.example", 443, "/%2F%41/../b"},
                    ValidUrl{"https://sts.example//x", true, "sts.example", 443, "//x"},
                    ValidUrl{"https://sts.example/a@b:c", true, "sts.example", 443, "/a@b:c"},
                    ValidUrl{"https://sts.example./x", true, "sts.example.", 443, "/x"},
                    ValidUrl{"https://my_host-1/x", true, "my_host-1", 443, "/x"},
                    ValidUrl{"https://xn--bcher-kva.example/x", true, "xn--bcher-kva.example", 443, "/x"},
                    ValidUrl{"https://1and1.example/x", true, "1and1.example", 443, "/x"},
                    ValidUrl{"http://127.0.0.1:8080/x", false, "127.0.0.1", 8080, "/x"},
                    ValidUrl{"http://[::1]/x", false, "::1", 80, "/x"},
                    ValidUrl{"https://[::1]:7444/x", true, "::1", 7444, "/x"},
                    ValidUrl{"https://[2001:db8::192.0.2.1]", true, "2001:db8::192.0.2.1", 443, "/"},
                    ValidUrl{"https://" + HOST_253 + "/", true, HOST_253, 443, "/"}));

struct InvalidUrl {
  std::string url;
  std::string reason;
  std::string quoted = {}; ///< the URL in the message; empty when unchanged
};

void PrintTo(const InvalidUrl &invalid, std::ostream *out) {
  *out << invalid.url;
}

class ParseHttpURLRefuses : public testing::TestWithParam<InvalidUrl> {};

TEST_P(ParseHttpURLRefuses, WithUrlAndReasonAndDoesNotChangeTheOutputs) {
  const InvalidUrl &invalid = GetParam();
  bool isSecure = true;
  std::string host = "before";
  int port = -1;
  std::string path = "before";
  EXPECT_THROWS_MESSAGE(ParseHttpURL(invalid.url, isSecure, host, port, path), MalformedURLException,
                        "Malformed URL \"" + (invalid.quoted.empty() ? invalid.url : invalid.quoted) +
                            "\": " + invalid.reason);
  EXPECT_TRUE(isSecure);
  EXPECT_EQ(host, "before");
  EXPECT_EQ(port, -1);
  EXPECT_EQ(path, "before");
}

const std::string NO_FORM = "it does not have the form of a URL";
const std::string NO_SCHEME = "the scheme is not http or https";
const std::string NO_HOST = "the host is missing";
const std::string NO_CHARACTER = "it contains a character that is not allowed in a URL";
const std::string NOT_ASCII = "the host name is not ASCII (an internationalised name must be in its \"xn--\" form)";
const std::string NO_PORT = "the port is not between 1 and 65535";
const std::string NO_NAME = "the host name contains a character other than letters, digits, '-', '_' and '.'";
const std::string EMPTY_PART = "the host name has an empty part";
const std::string NO_IPV4 = "the host is not a complete IPv4 address";
const std::string NO_IPV6 = "the text in brackets is not an IPv6 address";
const std::string USER = "it contains user information";

INSTANTIATE_TEST_SUITE_P(Schemes, ParseHttpURLRefuses,
                         testing::Values(InvalidUrl{"", "it is empty"}, InvalidUrl{"ftp://host/", NO_SCHEME},
                                         InvalidUrl{"file:///etc/passwd", NO_SCHEME},
                                         InvalidUrl{"ldap://host", NO_SCHEME}, InvalidUrl{"httpss://host", NO_SCHEME},
                                         InvalidUrl{"//host/path", NO_SCHEME}, InvalidUrl{"host/path", NO_SCHEME},
                                         InvalidUrl{"/path", NO_SCHEME}, InvalidUrl{"sts.example", NO_SCHEME},
                                         InvalidUrl{"://host", NO_FORM}, InvalidUrl{"1http://host", NO_FORM}));

INSTANTIATE_TEST_SUITE_P(
    Hosts, ParseHttpURLRefuses,
    testing::Values(InvalidUrl{"https://", NO_HOST}, InvalidUrl{"https:///path", NO_HOST},
                    InvalidUrl{"https://:443/", NO_HOST}, InvalidUrl{"https://?query", NO_HOST},
                    InvalidUrl{"https:host/path", NO_HOST}, InvalidUrl{"https:/host/path", NO_HOST},
                    InvalidUrl{"http:;//host/path", NO_HOST}, InvalidUrl{"http:/a//host/path", NO_HOST},
                    InvalidUrl{"http:?//host/path", NO_HOST}, InvalidUrl{"https:", NO_HOST},
                    InvalidUrl{"https://a..b/", EMPTY_PART}, InvalidUrl{"https://.a/", EMPTY_PART},
                    InvalidUrl{"https://a../", EMPTY_PART}, InvalidUrl{"https://./", EMPTY_PART},
                    InvalidUrl{"https://%61.example/", NO_NAME}, InvalidUrl{"https://a!b/", NO_NAME},
                    InvalidUrl{"https://a,b/", NO_NAME},
                    InvalidUrl{"https://b\xC3\xBC"
                               "cher.example/",
                               NOT_ASCII},
                    InvalidUrl{"https://\xF0\x9F\x94\x91.example/", NOT_ASCII},
                    InvalidUrl{"https://" + LABEL_63 + "a/", "a part of the host name is longer than 63 characters"},
                    InvalidUrl{"https://" + HOST_253 + "b/", "the host name is longer than 253 characters"},
                    InvalidUrl{"https://" + std::string(2000, 'c') + "/", "the host name is longer than 253 characters",
                               "https://" + std::string(1016, 'c') + "... (985 more bytes)"}));

INSTANTIATE_TEST_SUITE_P(
    Addresses, ParseHttpURLRefuses,
    testing::Values(InvalidUrl{"https://256.0.0.1/", NO_IPV4}, InvalidUrl{"https://1.2.3/", NO_IPV4},
                    InvalidUrl{"https://127.1/", NO_IPV4}, InvalidUrl{"https://2130706433/", NO_IPV4},
                    InvalidUrl{"https://0x7f.0.0.1/", NO_IPV4}, InvalidUrl{"https://127.0.0.0x1/", NO_IPV4},
                    InvalidUrl{"https://1.2.3.4.5/", NO_IPV4}, InvalidUrl{"https://127.0.0.01/", NO_IPV4},
                    InvalidUrl{"https://[]/", NO_IPV6}, InvalidUrl{"https://[::g]/", NO_IPV6},
                    InvalidUrl{"https://[1:2]/", NO_IPV6}, InvalidUrl{"https://[127.0.0.1]/", NO_IPV6},
                    InvalidUrl{"https://[fe80::1%25eth0]/", NO_IPV6}, InvalidUrl{"https://[v1.x]/", NO_IPV6},
                    InvalidUrl{"https://[::1/", NO_FORM}, InvalidUrl{"https://::1/", NO_FORM}));

INSTANTIATE_TEST_SUITE_P(
    Ports, ParseHttpURLRefuses,
    testing::Values(InvalidUrl{"https://host:0/", NO_PORT}, InvalidUrl{"https://host:65536/", NO_PORT},
                    InvalidUrl{"https://host:99999/", NO_PORT}, InvalidUrl{"https://host:000/", NO_PORT},
                    InvalidUrl{"https://host:99999999999999999999/", NO_FORM}, InvalidUrl{"https://host:-1/", NO_FORM},
                    InvalidUrl{"https://host:/", NO_FORM}, InvalidUrl{"https://host:", NO_FORM},
                    InvalidUrl{"https://[::1]:/", NO_FORM}, InvalidUrl{"https://host:+1/", NO_FORM},
                    InvalidUrl{"https://host:http/", NO_FORM}, InvalidUrl{"https://host:443x/", NO_FORM},
                    InvalidUrl{"https://host:443:443/", NO_FORM}, InvalidUrl{"https://[::1]443/", NO_FORM}));

INSTANTIATE_TEST_SUITE_P(UserInformation, ParseHttpURLRefuses,
                         testing::Values(InvalidUrl{"https://alice@host/", USER, "https://***@host/"},
                                         InvalidUrl{"https://alice:secret@host/", USER, "https://***@host/"},
                                         InvalidUrl{"https://alice:secret@host:65536/", USER,
                                                    "https://***@host:65536/"},
                                         InvalidUrl{"https://alice:a/b@host/", NO_FORM, "https://***@host/"},
                                         InvalidUrl{"https://alice:a?b#c@host/", NO_FORM, "https://***@host/"},
                                         InvalidUrl{"https://@host/", USER, "https://***@host/"},
                                         InvalidUrl{"//alice:secret@host/", NO_SCHEME, "//***@host/"},
                                         InvalidUrl{"alice:secret@host/", NO_SCHEME, "***@host/"},
                                         InvalidUrl{"ftp://alice:secret@host/", NO_SCHEME, "ftp://***@host/"},
                                         InvalidUrl{"https:alice:secret@host/", NO_HOST, "***@host/"}));

INSTANTIATE_TEST_SUITE_P(
    Characters, ParseHttpURLRefuses,
    testing::Values(InvalidUrl{"https://host/a b", NO_CHARACTER}, InvalidUrl{" https://host/", NO_CHARACTER},
                    InvalidUrl{"https://host/ ", NO_CHARACTER}, InvalidUrl{"https://ho st/", NO_CHARACTER},
                    InvalidUrl{"https://host/\r\nX: y", NO_CHARACTER, "https://host/??X: y"},
                    InvalidUrl{"https://host/\t", NO_CHARACTER, "https://host/?"},
                    InvalidUrl{std::string("https://host/\0x", 15), NO_CHARACTER, "https://host/?x"},
                    InvalidUrl{std::string("https://host\0.evil/", 19), NO_CHARACTER, "https://host?.evil/"},
                    InvalidUrl{"https://host/\x7F", NO_CHARACTER, "https://host/?"},
                    InvalidUrl{"https://host/\xC3\xBC", NO_CHARACTER}, InvalidUrl{"https://host/<>", NO_FORM},
                    InvalidUrl{"https://host/%zz", NO_FORM}, InvalidUrl{"https://host/%2", NO_FORM},
                    InvalidUrl{"https://host\\evil/", NO_FORM}, InvalidUrl{"https://host/\"", NO_FORM}));

TEST(ParseHttpURL, RefusesEachPrefixOfAUrlWithoutAHost) {
  const std::string url = "https://h:7";
  bool isSecure = false;
  std::string host;
  int port = 0;
  std::string path;
  for (std::size_t length = 0; length < 9; ++length) {
    EXPECT_THROW(ParseHttpURL(url.substr(0, length), isSecure, host, port, path), MalformedURLException) << length;
  }
  EXPECT_NO_THROW(ParseHttpURL(url.substr(0, 9), isSecure, host, port, path));
}

} // namespace
} // namespace Tarvel::Http
