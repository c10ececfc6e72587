// SPDX-License-Identifier: Apache-2.0

#include "support/throws_message.h"

#include <tarvel/http/url.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace Tarvel::Http {
namespace {

struct GoodUrl {
  std::string url;
  bool isSecure;
  std::string host;
  int port;
  std::string path;
};

void PrintTo(const GoodUrl &good, std::ostream *out) {
  *out << good.url;
}

class ParseHttpURLTakesApart : public testing::TestWithParam<GoodUrl> {};

TEST_P(ParseHttpURLTakesApart, SchemeHostPortAndPath) {
  const GoodUrl &expected = GetParam();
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
    Urls, ParseHttpURLTakesApart,
    testing::Values(GoodUrl{"https://sts.example/STS/trust", true, "sts.example", 443, "/STS/trust"},
                    GoodUrl{"http://sts.example/STS/trust", false, "sts.example", 80, "/STS/trust"},
                    GoodUrl{"https://sts.example", true, "sts.example", 443, "/"},
                    GoodUrl{"https://sts.example/", true, "sts.example", 443, "/"},
                    GoodUrl{"HTTPS://STS.Example/Path", true, "STS.Example", 443, "/Path"},
                    GoodUrl{"https://sts.example:7444/x", true, "sts.example", 7444, "/x"},
                    GoodUrl{"https://sts.example:1", true, "sts.example", 1, "/"},
                    GoodUrl{"https://sts.example:65535", true, "sts.example", 65535, "/"},
                    GoodUrl{"https://sts.example:00443", true, "sts.example", 443, "/"},
                    GoodUrl{"https://sts.example?q", true, "sts.example", 443, "/?q"},
                    GoodUrl{"https://sts.example/a?b=c&d=%20e", true, "sts.example", 443, "/a?b=c&d=%20e"},
                    GoodUrl{"https://sts.example/a?b?c/d", true, "sts.example", 443, "/a?b?c/d"},
                    GoodUrl{"https://sts.example/a?", true, "sts.example", 443, "/a?"},
                    GoodUrl{"https://sts.example/a#fragment", true, "sts.example", 443, "/a"},
                    GoodUrl{"https://sts.example#fragment", true, "sts.example", 443, "/"},
                    GoodUrl{"https://sts.example/%2F%41/../b", true, "sts.example", 443, "/%2F%41/../b"},
                    GoodUrl{"https://sts.example//x", true, "sts.example", 443, "//x"},
                    GoodUrl{"https://sts.example/a@b:c", true, "sts.example", 443, "/a@b:c"},
                    GoodUrl{"https://sts.example./x", true, "sts.example.", 443, "/x"},
                    GoodUrl{"https://my_host-1/x", true, "my_host-1", 443, "/x"},
                    GoodUrl{"https://xn--bcher-kva.example/x", true, "xn--bcher-kva.example", 443, "/x"},
                    GoodUrl{"https://1and1.example/x", true, "1and1.example", 443, "/x"},
                    GoodUrl{"http://127.0.0.1:8080/x", false, "127.0.0.1", 8080, "/x"},
                    GoodUrl{"http://[::1]/x", false, "::1", 80, "/x"},
                    GoodUrl{"https://[::1]:7444/x", true, "::1", 7444, "/x"},
                    GoodUrl{"https://[2001:db8::192.0.2.1]", true, "2001:db8::192.0.2.1", 443, "/"},
                    GoodUrl{"https://" + HOST_253 + "/", true, HOST_253, 443, "/"}));

struct BadUrl {
  std::string url;
  std::string reason;
  std::string quoted = {}; ///< as the message shows it; empty when as it is
};

void PrintTo(const BadUrl &bad, std::ostream *out) {
  *out << bad.url;
}

class ParseHttpURLRefuses : public testing::TestWithParam<BadUrl> {};

TEST_P(ParseHttpURLRefuses, AndNamesUrlAndReasonAndLeavesTheOutputsAlone) {
  const BadUrl &bad = GetParam();
  bool isSecure = true;
  std::string host = "before";
  int port = -1;
  std::string path = "before";
  EXPECT_THROWS_MESSAGE(ParseHttpURL(bad.url, isSecure, host, port, path), MalformedURLException,
                        "Malformed URL \"" + (bad.quoted.empty() ? bad.url : bad.quoted) + "\": " + bad.reason);
  EXPECT_TRUE(isSecure);
  EXPECT_EQ(host, "before");
  EXPECT_EQ(port, -1);
  EXPECT_EQ(path, "before");
}

const std::string NO_FORM = "it does not have the form of a URL";
const std::string NO_SCHEME = "the scheme is not http or https";
const std::string NO_HOST = "the host is missing";
const std::string NO_CHARACTER = "it holds a character that may not stand in a URL";
const std::string NOT_ASCII = "the host name is not ASCII (an internationalised name must be in its \"xn--\" form)";
const std::string NO_PORT = "the port is not between 1 and 65535";
const std::string NO_NAME = "the host name holds a character other than letters, digits, '-', '_' and '.'";
const std::string EMPTY_PART = "the host name has an empty part";
const std::string NO_IPV4 = "the host is not a complete IPv4 address";
const std::string NO_IPV6 = "what stands in brackets is not an IPv6 address";
const std::string USER = "it holds user information";

INSTANTIATE_TEST_SUITE_P(Schemes, ParseHttpURLRefuses,
                         testing::Values(BadUrl{"", "it is empty"}, BadUrl{"ftp://host/", NO_SCHEME},
                                         BadUrl{"file:///etc/passwd", NO_SCHEME}, BadUrl{"ldap://host", NO_SCHEME},
                                         BadUrl{"httpss://host", NO_SCHEME}, BadUrl{"//host/path", NO_SCHEME},
                                         BadUrl{"host/path", NO_SCHEME}, BadUrl{"/path", NO_SCHEME},
                                         BadUrl{"sts.example", NO_SCHEME}, BadUrl{"://host", NO_FORM},
                                         BadUrl{"1http://host", NO_FORM}));

INSTANTIATE_TEST_SUITE_P(
    Hosts, ParseHttpURLRefuses,
    testing::Values(BadUrl{"https://", NO_HOST}, BadUrl{"https:///path", NO_HOST}, BadUrl{"https://:443/", NO_HOST},
                    BadUrl{"https://?query", NO_HOST}, BadUrl{"https:host/path", NO_HOST},
                    BadUrl{"https:/host/path", NO_HOST}, BadUrl{"http:;//host/path", NO_HOST},
                    BadUrl{"http:/a//host/path", NO_HOST}, BadUrl{"http:?//host/path", NO_HOST},
                    BadUrl{"https:", NO_HOST}, BadUrl{"https://a..b/", EMPTY_PART}, BadUrl{"https://.a/", EMPTY_PART},
                    BadUrl{"https://a../", EMPTY_PART}, BadUrl{"https://./", EMPTY_PART},
                    BadUrl{"https://%61.example/", NO_NAME}, BadUrl{"https://a!b/", NO_NAME},
                    BadUrl{"https://a,b/", NO_NAME},
                    BadUrl{"https://b\xC3\xBC"
                           "cher.example/",
                           NOT_ASCII},
                    BadUrl{"https://\xF0\x9F\x94\x91.example/", NOT_ASCII},
                    BadUrl{"https://" + LABEL_63 + "a/", "a part of the host name is longer than 63 characters"},
                    BadUrl{"https://" + HOST_253 + "b/", "the host name is longer than 253 characters"},
                    BadUrl{"https://" + std::string(2000, 'c') + "/", "the host name is longer than 253 characters",
                           "https://" + std::string(1016, 'c') + "... (985 more bytes)"}));

INSTANTIATE_TEST_SUITE_P(Addresses, ParseHttpURLRefuses,
                         testing::Values(BadUrl{"https://256.0.0.1/", NO_IPV4}, BadUrl{"https://1.2.3/", NO_IPV4},
                                         BadUrl{"https://127.1/", NO_IPV4}, BadUrl{"https://2130706433/", NO_IPV4},
                                         BadUrl{"https://0x7f.0.0.1/", NO_IPV4},
                                         BadUrl{"https://127.0.0.0x1/", NO_IPV4}, BadUrl{"https://1.2.3.4.5/", NO_IPV4},
                                         BadUrl{"https://127.0.0.01/", NO_IPV4}, BadUrl{"https://[]/", NO_IPV6},
                                         BadUrl{"https://[::g]/", NO_IPV6}, BadUrl{"https://[1:2]/", NO_IPV6},
                                         BadUrl{"https://[127.0.0.1]/", NO_IPV6},
                                         BadUrl{"https://[fe80::1%25eth0]/", NO_IPV6},
                                         BadUrl{"https://[v1.x]/", NO_IPV6}, BadUrl{"https://[::1/", NO_FORM},
                                         BadUrl{"https://::1/", NO_FORM}));

INSTANTIATE_TEST_SUITE_P(Ports, ParseHttpURLRefuses,
                         testing::Values(BadUrl{"https://host:0/", NO_PORT}, BadUrl{"https://host:65536/", NO_PORT},
                                         BadUrl{"https://host:99999/", NO_PORT}, BadUrl{"https://host:000/", NO_PORT},
                                         BadUrl{"https://host:99999999999999999999/", NO_FORM},
                                         BadUrl{"https://host:-1/", NO_FORM}, BadUrl{"https://host:/", NO_FORM},
                                         BadUrl{"https://host:", NO_FORM}, BadUrl{"https://[::1]:/", NO_FORM},
                                         BadUrl{"https://host:+1/", NO_FORM}, BadUrl{"https://host:http/", NO_FORM},
                                         BadUrl{"https://host:443x/", NO_FORM},
                                         BadUrl{"https://host:443:443/", NO_FORM},
                                         BadUrl{"https://[::1]443/", NO_FORM}));

INSTANTIATE_TEST_SUITE_P(UserInformation, ParseHttpURLRefuses,
                         testing::Values(BadUrl{"https://alice@host/", USER, "https://***@host/"},
                                         BadUrl{"https://alice:secret@host/", USER, "https://***@host/"},
                                         BadUrl{"https://alice:secret@host:65536/", USER, "https://***@host:65536/"},
                                         BadUrl{"https://alice:a/b@host/", NO_FORM, "https://***@host/"},
                                         BadUrl{"https://alice:a?b#c@host/", NO_FORM, "https://***@host/"},
                                         BadUrl{"https://@host/", USER, "https://***@host/"},
                                         BadUrl{"//alice:secret@host/", NO_SCHEME, "//***@host/"},
                                         BadUrl{"alice:secret@host/", NO_SCHEME, "***@host/"},
                                         BadUrl{"ftp://alice:secret@host/", NO_SCHEME, "ftp://***@host/"},
                                         BadUrl{"https:alice:secret@host/", NO_HOST, "***@host/"}));

INSTANTIATE_TEST_SUITE_P(
    Characters, ParseHttpURLRefuses,
    testing::Values(BadUrl{"https://host/a b", NO_CHARACTER}, BadUrl{" https://host/", NO_CHARACTER},
                    BadUrl{"https://host/ ", NO_CHARACTER}, BadUrl{"https://ho st/", NO_CHARACTER},
                    BadUrl{"https://host/\r\nX: y", NO_CHARACTER, "https://host/??X: y"},
                    BadUrl{"https://host/\t", NO_CHARACTER, "https://host/?"},
                    BadUrl{std::string("https://host/\0x", 15), NO_CHARACTER, "https://host/?x"},
                    BadUrl{std::string("https://host\0.evil/", 19), NO_CHARACTER, "https://host?.evil/"},
                    BadUrl{"https://host/\x7F", NO_CHARACTER, "https://host/?"},
                    BadUrl{"https://host/\xC3\xBC", NO_CHARACTER}, BadUrl{"https://host/<>", NO_FORM},
                    BadUrl{"https://host/%zz", NO_FORM}, BadUrl{"https://host/%2", NO_FORM},
                    BadUrl{"https://host\\evil/", NO_FORM}, BadUrl{"https://host/\"", NO_FORM}));

TEST(ParseHttpURL, RefusesAnyPrefixOfAUrlThatNamesNoHost) {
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
