// SPDX-License-Identifier: Apache-2.0
// What `ssoclient doctor` finds out about a service, and what it does not send.

#include "closed_port.h"
#include "expect_result.h"
#include "service_test.h"
#include "support/data_file.h"
#include "support/scripted_server.h"
#include "terminal.h"
#include "time_limit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ctime>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace ToolTest {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using Testing::ScriptedServer;
using Testing::ServerConnection;
using testing::StartsWith;
using Testing::TlsSettings;

/// The text without what differs from run to run: durations, days, thumbprints and ports.
std::string Steady(std::string text) {
  text = std::regex_replace(text, std::regex("[0-9]+ ms"), "N ms");
  text = std::regex_replace(text, std::regex("[0-9]+ days? (left|ago)"), "N days $1");
  text = std::regex_replace(text, std::regex("[0-9a-f]{64}"), "HEX");
  text = std::regex_replace(text, std::regex("port [0-9]+"), "port P");
  return std::regex_replace(text, std::regex("localhost:[0-9]+"), "localhost:P");
}

std::string TlsPath(const std::string &name) {
  return Testing::DataPath("tls/" + name);
}

/// Answers each request with the same bytes.
ScriptedServer::Script Answering(const std::string &bytes) {
  return [bytes](ServerConnection &peer) {
    if (peer.Handshake()) {
      peer.ReadRequest();
      peer.Write(bytes);
    }
  };
}

std::string Ok(const std::string &contentType, const std::string &body, const std::string &headers = "") {
  return "HTTP/1.1 200 OK\r\n" + headers + "Content-Type: " + contentType +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TlsSettings Certificate(const std::string &name) {
  TlsSettings settings;
  settings.certificate = name;
  settings.allowsWeakness = true;
  return settings;
}

/// Runs the doctor without wrapped lines.
constexpr const char *WIDE_DOCTOR = "COLUMNS=1000 ssoclient doctor ";

/// Runs the doctor for a server over TLS that the test authority has certified.
Result DoctorOf(const ScriptedServer &server, const std::string &more = {}) {
  return RunShell(WIDE_DOCTOR + ("--sts https://localhost:" + std::to_string(server.GetPort())) + "/sts --ca " +
                  TlsPath("authority.crt") + " " + more);
}

/// The lines of one check, without the column of its name.
std::string LinesOf(const std::string &text, const std::string &check) {
  std::string lines;
  bool isIn = false;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    const std::string line = text.substr(start, end - start + 1);
    isIn = line.front() == ' ' ? isIn : line.compare(0, check.size() + 1, check + " ") == 0;
    lines += isIn ? line.substr(14) : "";
  }
  return lines;
}

std::string Check(const Result &result, const std::string &check) {
  return LinesOf(Steady(result.out), check);
}

class Doctor : public ServiceTest {};

TEST_F(Doctor, FindsNothingWrongWithAService) {
  const Result result = Run(WIDE_DOCTOR + Service());
  EXPECT_EQ(0, result.exitCode);
  EXPECT_EQ("", result.err);
  // The machine may resolve the name to one address or to two.
  EXPECT_THAT(Check(result, "address"), StartsWith("fine      localhost, port P: "));
  EXPECT_THAT(Check(result, "tcp"), AllOf(StartsWith("fine      "), HasSubstr("127.0.0.1 answers (N ms).\n")));
  const std::string text = Steady(result.out);
  EXPECT_EQ(
      "tls           fine      TLSv1.3 with TLS_AES_256_GCM_SHA384; the server is accepted (N ms).\n"
      "                        SHA-256 thumbprint of its certificate: HEX\n"
      "                        Certificate 1: CN=localhost,O=corp.example, issued by CN=Development "
      "authority,O=corp.example; N days left.\n"
      "http          fine      500 Internal Server Error, text/xml; charset=utf-8, 374 octets (N ms).\n"
      "                        The answer is a SOAP 1.1 fault.\n"
      "clock         fine      The clocks agree.\n"
      "ws-trust      fine      The service speaks WS-Trust, and asks for credentials.\n"
      "                        It answered with the fault "
      "{http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd}InvalidSecurity: the message "
      "must have one security header and no other.\n"
      "certificates  fine      2 certificates.\n"
      "                        The server's chain ends in CN=Development authority,O=corp.example of ca.pem.\n"
      "                        CN=Development token signer,O=corp.example of sts.pem: RSA, 2048 bits; N days left.\n"
      "                        CN=Development authority,O=corp.example of ca.pem: RSA, 2048 bits; N days left.\n",
      // The service's date has no fraction, and the exchange may take long, so the clocks seem to differ a little.
      std::regex_replace(text.substr(text.find("tls ")),
                         std::regex("This machine's clock is [0-9]+ seconds? (ahead of|behind) the service's"),
                         "The clocks agree"));
}

TEST_F(Doctor, IsTheSameInJson) {
  const Result result = Run("ssoclient doctor --format json " + Service());
  EXPECT_EQ(0, result.exitCode);
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(result.out);
  EXPECT_EQ(1, json.at("schema").get<int>());
  std::string checks;
  for (const auto &check : json.at("checks")) {
    checks += check.at("name").get<std::string>() + "=" + check.at("outcome").get<std::string>() + " ";
  }
  EXPECT_EQ("address=fine tcp=fine tls=fine http=fine clock=fine ws-trust=fine certificates=fine ", checks);
  EXPECT_EQ(m_service.GetThumbprint(), json.at("checks").at(2).at("thumbprint").get<std::string>());
  EXPECT_EQ("InvalidSecurity", json.at("checks").at(5).at("faultName").get<std::string>());
}

TEST(DoctorRequest, ContainsNothingFromTheEnvironmentOrTheStandardInput) {
  std::mutex mutex; // the scripts of two connections run at the same time
  std::string received;
  {
    const ScriptedServer server(
        [&](ServerConnection &peer) {
          if (peer.Handshake()) {
            std::string all = peer.ReadRequest();
            peer.Write(Ok("text/xml", "<a/>"));
            all += peer.ReadSome();
            const std::lock_guard<std::mutex> lock(mutex);
            received += all;
          }
        },
        Certificate("localhost"));
    const std::string port = std::to_string(server.GetPort());
    const Result result = RunShell("echo canary | PASSWORD=canary SSOCLIENT_PASSWORD=canary KRB5CCNAME=FILE:canary "
                                   "USER=canary HTTP_PROXY=http://canary@localhost/ ssoclient doctor -v --sts "
                                   "https://localhost:" +
                                   port + "/sts --ca " + TlsPath("authority.crt") + " --trust holder.crt");
    EXPECT_EQ(8, result.exitCode) << result.err;
    EXPECT_THAT(result.out + result.err, Not(HasSubstr("canary")));
    EXPECT_EQ(2, server.GetConnectionCount()); // one only for the handshake, and one for the request
  }
  EXPECT_THAT(received, StartsWith("POST /sts HTTP/1.1\r\n"));
  EXPECT_THAT(received, testing::EndsWith("</soapenv:Envelope>"));
  EXPECT_THAT(received, Not(HasSubstr("canary")));
  EXPECT_THAT(received, Not(HasSubstr("Authorization")));
}

TEST_F(Doctor, AcceptsAThumbprintAndRefusesAnotherOne) {
  const std::string url = std::string(WIDE_DOCTOR) + "--sts " + m_service.GetUrl() + " --thumbprint ";
  const Result right = Run(url + m_service.GetThumbprint());
  EXPECT_EQ(0, right.exitCode);
  EXPECT_THAT(Check(right, "tls"),
              StartsWith("fine      TLSv1.3 with TLS_AES_256_GCM_SHA384; the server is accepted by its "
                         "thumbprint (N ms).\n"));
  const Result wrong = Run(url + std::string(64, 'a'));
  EXPECT_EQ(4, wrong.exitCode);
  EXPECT_EQ(
      "failed    TLSv1.3 with TLS_AES_256_GCM_SHA384; the server is refused (N ms).\n"
      "          The server's certificate has the SHA-256 thumbprint HEX instead of HEX.\n"
      "          SHA-256 thumbprint of its certificate: HEX\n"
      "          The server is not verified: compare the thumbprint in another way, such as by telephone with its "
      "operators, before you trust it.\n"
      "          Certificate 1: CN=localhost,O=corp.example, issued by CN=Development authority,O=corp.example; N days "
      "left.\n"
      "to do     If the server has a new certificate, ask its operators for the new thumbprint. Otherwise another "
      "machine answers in the place of the server.\n",
      Check(wrong, "tls"));
}

TEST_F(Doctor, RecognisesEachWrongAnswerOfAService) {
  const Result garbage = Run(WIDE_DOCTOR + Service("garbage"));
  EXPECT_EQ(8, garbage.exitCode);
  const Result reset = Run(WIDE_DOCTOR + Service("reset"));
  EXPECT_EQ(4, reset.exitCode);
  EXPECT_THAT(Check(reset, "http"), StartsWith("failed    "));
  const Result stalled = Run(WIDE_DOCTOR + Service("stall") + "--timeout 1");
  EXPECT_EQ(4, stalled.exitCode);
  const Result unavailable = Run(WIDE_DOCTOR + Service("bad-status"));
  EXPECT_EQ(8, unavailable.exitCode);
  EXPECT_THAT(Check(unavailable, "http"), HasSubstr("The service, or a gateway before it, is not available.\n"));
  const Result oversize = Run(WIDE_DOCTOR + Service("oversize"));
  EXPECT_EQ(8, oversize.exitCode);
  EXPECT_THAT(Check(oversize, "http"), HasSubstr("the body is longer than 16777216 bytes"));
}

TEST(DoctorTls, ShowsEachReasonToRefuseAServerAndSendsNothing) {
  struct Case {
    std::string certificate;
    std::string reason;
  };
  for (const Case &refused : std::vector<Case>{
           {"expired", "The certificate CN=expired expired N days ago.\n"},
           {"other-host", "The certificate is for other.example, and not for localhost.\n"},
           {"untrusted", "The certificate CN=untrusted is issued by CN=unknown-authority, which is not known here.\n"},
           {"self-signed", "The certificate CN=self-signed is its own issuer, and is not trusted.\n"},
           {"localhost-rsa1024", "The certificate CN=localhost-rsa1024 has a weak key (RSA, 1024 bits).\n"}}) {
    std::string received;
    {
      ScriptedServer server(
          [&received](ServerConnection &peer) {
            if (peer.Handshake()) {
              received += peer.ReadSome();
            }
          },
          Certificate(refused.certificate));
      const Result result = DoctorOf(server);
      EXPECT_EQ(4, result.exitCode) << refused.certificate;
      EXPECT_THAT(Check(result, "tls"), HasSubstr("the server is refused (N ms).\n          " + refused.reason));
      EXPECT_EQ("not done  TLS has failed, so nothing was sent.\n", Check(result, "http"));
      EXPECT_EQ(1, server.GetConnectionCount());
    }
    EXPECT_EQ("", received);
  }
}

TEST(DoctorTls, RecognisesPlainHttpAtThePort) {
  const ScriptedServer server([](ServerConnection &peer) {
    peer.ReadSome();
    peer.Write("HTTP/1.1 400 Bad Request\r\n\r\n");
  });
  const Result result = DoctorOf(server);
  EXPECT_EQ(4, result.exitCode);
  EXPECT_EQ("failed    The server answers with HTTP, without TLS.\n"
            "to do     Correct the port in --sts, or have TLS enabled at that port.\n",
            Check(result, "tls"));
}

TEST(DoctorTls, EndsForAServerThatHangsOrCloses) {
  const ScriptedServer silent([](ServerConnection &peer) { peer.Stall(); });
  const Result hung = RunWithEnoughTime(
      [&](const std::string &seconds) { return DoctorOf(silent, "--timeout " + seconds); },
      [](const Result &run) { return Check(run, "tls").find("the handshake in time") != std::string::npos; });
  EXPECT_EQ(4, hung.exitCode);
  EXPECT_EQ("failed    The server accepts the connection, but does not end the handshake in time.\n"
            "to do     Look into the server's log, correct the port in --sts, or raise --timeout.\n",
            Check(hung, "tls"));
  const ScriptedServer closing([](ServerConnection &peer) { peer.ReadSome(); });
  const Result closed = DoctorOf(closing);
  EXPECT_EQ(4, closed.exitCode);
  EXPECT_EQ("failed    The TLS handshake with localhost failed: the server ended the connection without TLS's closing "
            "notice.\n"
            "to do     Look into the server's log.\n",
            Check(closed, "tls"));
}

TEST(DoctorAnswers, RecognisesWhatIsNotATokenService) {
  struct Case {
    std::string answer;
    std::string http;
  };
  for (const Case &other : std::vector<Case>{
           {Ok("text/html", "<html>Log in</html>"),
            "failed    200 OK, text/html, 19 octets (N ms).\n"
            "          An HTML page answers: a proxy, a page to log in, or another web server.\n"
            "to do     Correct the host, port and path in --sts.\n"},
           {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", "failed    404 Not Found, 0 octets (N ms).\n"
                                                                   "          There is nothing at this path.\n"
                                                                   "to do     Correct the path in --sts.\n"},
           {"HTTP/1.1 302 Found\r\nLocation: https://login.example/\r\nContent-Length: 0\r\n\r\n",
            "failed    302 Found, 0 octets (N ms).\n"
            "          The server redirects to https://login.example/; this client does not follow.\n"
            "to do     If that is the token service, and not a page to log in, give its address in --sts.\n"},
           {Ok("application/soap+xml", "<e:Envelope xmlns:e='http://www.w3.org/2003/05/soap-envelope'/>"),
            "fine      200 OK, application/soap+xml, 63 octets (N ms).\n"
            "          The answer is a message in SOAP 1.2.\n"}}) {
    const ScriptedServer server(Answering(other.answer), Certificate("localhost"));
    const Result result = DoctorOf(server);
    EXPECT_EQ(8, result.exitCode);
    EXPECT_EQ(other.http, Check(result, "http"));
  }
}

TEST(DoctorAnswers, ComparesTheClocks) {
  // Half an hour and half a minute, so that the seconds that the test takes change nothing.
  const auto dateOf = [](std::time_t time) {
    char text[64];
    std::tm fields{};
    gmtime_r(&time, &fields);
    std::strftime(text, sizeof text, "Date: %a, %d %b %Y %H:%M:%S GMT\r\n", &fields);
    return std::string(text);
  };
  const ScriptedServer fast(
      [&](ServerConnection &peer) {
        peer.Handshake();
        peer.ReadRequest();
        peer.Write(Ok("text/xml", "<a/>", dateOf(std::time(nullptr) + 1830)));
      },
      Certificate("localhost"));
  EXPECT_THAT(
      Check(DoctorOf(fast), "clock"),
      testing::MatchesRegex("failed    This machine's clock is 18[0-9][0-9] seconds behind the service's.\n"
                            "to do     Set this machine's clock, or have the service's set. More than 600 seconds "
                            "make tokens and requests invalid.\n"));
}

TEST(DoctorCertificates, WarnsOfAnExpiredTrustedCertificateAndFailsWithoutAUsableKey) {
  const ScriptedServer server(Answering(Ok("text/xml", "<a/>")), Certificate("localhost"));
  const Result expired = DoctorOf(server, "--trust " + TlsPath("expired.crt"));
  EXPECT_THAT(Check(expired, "certificates"), StartsWith("warning   2 certificates.\n          CN=expired of "));
  const Result weak = DoctorOf(server, "--trust " + Testing::DataPath("crypto/rsa1024.crt"));
  EXPECT_THAT(Check(weak, "certificates"), StartsWith("failed    2 certificates.\n"));
}

TEST(DoctorNetwork, ReportsAPortThatRefuses) {
  const ClosedPort port;
  const Result result = RunShell(WIDE_DOCTOR + ("--allow-http --sts http://" + port.HostAndPort()) + "/sts");
  EXPECT_EQ(4, result.exitCode);
  EXPECT_EQ(
      "address       fine      127.0.0.1, port P: 127.0.0.1 (N ms).\n"
      "tcp           failed    127.0.0.1: Connection refused (N ms).\n"
      "              to do     No program listens at that port. Start the service, or correct the port in --sts.\n"
      "tls           warning   The address is plain http: nothing is encrypted, and the server is not verified.\n"
      "              to do     Use an https address: otherwise passwords and tokens are sent unencrypted.\n"
      "http          not done  There is no connection.\n"
      "clock         not done  There is no answer with a date.\n"
      "ws-trust      not done  There is no answer to read.\n"
      "certificates  not done  Neither --trust nor --ca is given.\n",
      Steady(result.out));
}

TEST(DoctorUsage, RefusesWhatTheOtherCommandsRefuse) {
  ExpectResult(RunTool({"doctor", "--sts", "https://alice:canary@localhost/sts"}), 2, "",
               RunTool({"validate", "--trust", "sts-rsa.crt", "--sts", "https://alice:canary@localhost/sts", "x"}).err);
  EXPECT_THAT(RunTool({"doctor", "--sts", "https://alice:canary@localhost/sts"}).err, Not(HasSubstr("canary")));
  ExpectResult(RunTool({"doctor", "--sts", "http://localhost/sts"}), 2, "",
               "ssoclient: usage: --sts is a plain http address, which is not encrypted; --allow-http permits it\n");
  ExpectResult(RunTool({"doctor", "--sts", "https://localhost/", "--format", "xml"}), 2, "",
               "ssoclient: usage: a diagnosis has no XML form; give --format text or json\n");
  ExpectResult(RunTool({"doctor", "--sts", "https://localhost/", "--timeout", "0"}), 2, "",
               "ssoclient: usage: --timeout: must be a number of seconds from 0.001 to 86400; see ssoclient --help\n");
  ExpectResult(RunTool({"doctor", "--sts", "https://localhost/", "--ca", "missing.pem"}), 7, "",
               "ssoclient: file: Cannot open missing.pem: No such file or directory\n");
}

TEST(DoctorUsage, EndsAtAnInterrupt) {
  const Testing::FullPort port;
  const Result result = RunToolAndSignal(
      {"doctor", "--allow-http", "--sts", "http://127.0.0.1:" + std::to_string(port.GetPort()) + "/"}, SIGINT);
  ExpectResult(result, 130, "", "");
}

TEST(DoctorUsage, IsColouredOnATerminalUnlessTheEnvironmentForbidsIt) {
  const ClosedPort port;
  const std::string command = "TERM=xterm ssoclient doctor --allow-http --sts http://" + port.HostAndPort() + "/";
  TerminalSession coloured(ShellCommand(command), Testing::DataPath("tokens"));
  EXPECT_EQ(4, coloured.Finish());
  EXPECT_THAT(coloured.Shown(), HasSubstr("\x1b[31mfailed\x1b[0m"));
  TerminalSession plain(ShellCommand("NO_COLOR=1 " + command), Testing::DataPath("tokens"));
  EXPECT_EQ(4, plain.Finish());
  EXPECT_THAT(plain.Shown(), Not(HasSubstr("\x1b")));
}

} // namespace
} // namespace ToolTest
