// SPDX-License-Identifier: Apache-2.0

#include "client/token_cache_file.h"

#include "support/data_file.h"
#include "support/throws_message.h"
#include "support/token_stand_in.h"
#include "support/work_folder.h"

#include <ssoclient/token_verifier.h>
#include <tarvel/core/environment.h>
#include <tarvel/core/exception.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace SsoClient;
using namespace Testing;
using Tarvel::System::DateTime;

constexpr const char *VALID_TIME = "2026-01-02T03:04:05Z";

CacheBinding Binding() {
  CacheBinding binding;
  binding.serviceUrl = "https://sts.corp.example/sts";
  binding.owner = "alice@corp.example";
  binding.options = "strict";
  binding.spec.tokenLifetimeSec = 3600;
  return binding;
}

/// A spec with a value for each field.
CacheBinding RichBinding() {
  CacheBinding binding = Binding();
  binding.spec.audienceRestriction = {"https://billing.corp.example", "https://files.corp.example"};
  binding.spec.advice = {{"urn:source", {{"urn:one", {"first", "two\nlines \\ \x7f"}}, {"urn:none", {}}}},
                         {"urn:empty", {}}};
  binding.spec.delegable = true;
  binding.spec.delegateTo = "billing@corp.example";
  binding.spec.renewable = true;
  binding.spec.confirmation = TokenSpec::CONFIRMATION_NONE;
  return binding;
}

/// The tokens in the test data are valid at the time of the clock, unless a test changes it.
class TokenCacheFileTest : public ::testing::Test {
protected:
  static std::shared_ptr<const SamlToken> Verify(const std::string &xml) {
    return TokenVerifier({Tarvel::Crypto::LoadCertificates(DataPath("tokens/sts-rsa.crt")).front()}).Verify(xml);
  }

  static std::shared_ptr<const SamlToken> Token(const std::string &name = "bearer") {
    return Verify(ReadDataFile("tokens/" + name + ".xml"));
  }

  TokenCacheFile FileFor(CacheBinding binding) const { return TokenCacheFile(m_path, std::move(binding), Verify); }

  void Write(const TokenCacheFile &file, const SamlToken &token) const { file.Write(*file.TryLock(), token); }

  /// Writes the file as another program would.
  void WriteText(const std::string &text) const {
    m_folder.Write("cache", text);
    ASSERT_EQ(::chmod(m_path.c_str(), 0600), 0);
  }

  std::string Text() const { return m_folder.Read("cache"); }

  std::string m_now = VALID_TIME;
  const WorkFolder m_folder;
  const std::string m_path = m_folder / "cache";

private:
  Tarvel::ScopedEnvironment m_clock{{[this] { return DateTime(m_now).GetUtcTime(); }, {}}};
};

TEST_F(TokenCacheFileTest, HasNoTokenAtFirst) {
  EXPECT_EQ(FileFor(Binding()).Read(), nullptr);
}

TEST_F(TokenCacheFileTest, HasTheTokenThatWasWritten) {
  for (const CacheBinding &binding : {Binding(), RichBinding()}) {
    const TokenCacheFile file = FileFor(binding);
    for (const char *name : {"bearer", "bearer-50k", "delegated"}) {
      const auto token = Token(name);
      Write(file, *token);
      const auto read = FileFor(binding).Read();
      ASSERT_NE(read, nullptr) << name;
      EXPECT_EQ(read->ToXml(), token->ToXml());
    }
  }
}

TEST_F(TokenCacheFileTest, HasTheDocumentedContent) {
  const TokenCacheFile file = FileFor(RichBinding());
  Write(file, TokenStandIn("_id\n", "<token/>", SamlToken::BEARER));
  EXPECT_EQ(Text(), "ssoclient token cache 1\n"
                    "service: https://sts.corp.example/sts\n"
                    "owner: alice@corp.example\n"
                    "options: strict\n"
                    "lifetime: 3600\n"
                    "audience: https://billing.corp.example\n"
                    "audience: https://files.corp.example\n"
                    "advice: urn:source\n"
                    "attribute: urn:one\n"
                    "value: first\n"
                    "value: two\\x0alines \\x5c \\x7f\n"
                    "attribute: urn:none\n"
                    "advice: urn:empty\n"
                    "delegable: true\n"
                    "delegate to: billing@corp.example\n"
                    "renewable: true\n"
                    "confirmation: 1\n"
                    "token: _id\\x0a\n"
                    "end: 1970-01-01T00:00:00.000Z\n"
                    "octets: 8\n"
                    "<token/>\n"
                    "end of token cache\n");
}

TEST_F(TokenCacheFileTest, HasNoTokenForAnotherBinding) {
  Write(FileFor(Binding()), *Token());
  const std::vector<std::pair<const char *, std::function<void(CacheBinding &)>>> changes = {
      {"service", [](CacheBinding &binding) { binding.serviceUrl += "2"; }},
      {"owner", [](CacheBinding &binding) { binding.owner = "bob@corp.example"; }},
      {"options", [](CacheBinding &binding) { binding.options = "saml2"; }},
      {"lifetime", [](CacheBinding &binding) { binding.spec.tokenLifetimeSec = 36000; }},
      {"audience", [](CacheBinding &binding) { binding.spec.audienceRestriction = {""}; }},
      {"advice",
       [](CacheBinding &binding) {
         binding.spec.advice = {{"", {}}};
       }},
      {"delegable", [](CacheBinding &binding) { binding.spec.delegable = true; }},
      {"delegate", [](CacheBinding &binding) { binding.spec.delegateTo = ""; }},
      {"renewable", [](CacheBinding &binding) { binding.spec.renewable = true; }},
      {"confirmation", [](CacheBinding &binding) { binding.spec.confirmation = TokenSpec::CONFIRMATION_NONE; }},
      // A value cannot look like the next line.
      {"line", [](CacheBinding &binding) { binding.owner += "\noptions: strict"; }},
  };
  for (const auto &[name, change] : changes) {
    CacheBinding other = Binding();
    change(other);
    EXPECT_EQ(FileFor(other).Read(), nullptr) << name;
  }
  EXPECT_NE(FileFor(Binding()).Read(), nullptr);
}

TEST_F(TokenCacheFileTest, DistinguishesAdviceOfTheSameWords) {
  CacheBinding first = Binding();
  first.spec.advice = {{"a", {{"b", {"c"}}}}};
  CacheBinding second = Binding();
  second.spec.advice = {{"a", {{"b", {}}, {"c", {}}}}};
  Write(FileFor(first), *Token());
  EXPECT_EQ(FileFor(second).Read(), nullptr);
}

TEST_F(TokenCacheFileTest, HasNoTokenIfItsEndIsMissing) {
  const TokenCacheFile file = FileFor(Binding());
  Write(file, *Token("bearer-minimal"));
  const std::string whole = Text();
  for (std::size_t length = 0; length < whole.size(); ++length) {
    WriteText(whole.substr(0, length));
    ASSERT_EQ(file.Read(), nullptr) << length;
  }
  WriteText(whole);
  EXPECT_NE(file.Read(), nullptr);
}

TEST_F(TokenCacheFileTest, RefusesAFileOfAnotherKind) {
  const TokenCacheFile file = FileFor(Binding());
  Write(file, *Token());
  for (const std::string &text : {std::string("\n"), std::string("{\"token\": 1}"), std::string(100'000, '\0'),
                                  std::string("-----BEGIN PRIVATE KEY-----\n"), Token()->ToXml()}) {
    WriteText(text);
    EXPECT_THROWS_MESSAGE(file.Read(), Tarvel::IOException, "Cannot use " + m_path + ": it is not a token cache");
    EXPECT_EQ(Text(), text);
  }
}

TEST_F(TokenCacheFileTest, HasNoTokenIfItIsDamaged) {
  const TokenCacheFile file = FileFor(Binding());
  Write(file, *Token());
  const std::string whole = Text();
  const auto changed = [&whole](const std::string &from, const std::string &to) {
    const std::size_t at = whole.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return std::string(whole).replace(at, from.size(), to);
  };
  const std::string octets = "octets: " + std::to_string(Token()->ToXml().size());
  const std::vector<std::string> texts = {
      "",
      changed("token cache 1\n", "token cache 2\n"),
      changed("token: ", "token: _"),
      changed("\nend: ", "\nEnd: "),
      changed(octets, "octets: 99999999999999999999"),
      changed(octets, "octets: -1"),
      changed(octets, "octets: 0"),
      changed(octets, octets + " "),
      changed(octets, "octets: "),
      changed("\nend of token cache\n", "\nend of token cachE\n"),
      whole + "\n",
      whole + whole,
      changed("alice", "alicf"),
  };
  for (const std::string &text : texts) {
    WriteText(text);
    EXPECT_EQ(file.Read(), nullptr) << text.substr(0, 300);
  }
  Write(file, *Token()); // the next write replaces it
  EXPECT_NE(file.Read(), nullptr);
}

TEST_F(TokenCacheFileTest, DoesNotTrustATokenThatWasChanged) {
  const TokenCacheFile file = FileFor(Binding());
  Write(file, *Token());
  std::string text = Text();
  const std::size_t subject = text.find("alice", text.find("<saml:Subject>"));
  ASSERT_NE(subject, std::string::npos);
  WriteText(text.replace(subject, 5, "admin"));
  EXPECT_EQ(file.Read(), nullptr);
}

TEST_F(TokenCacheFileTest, DoesNotTrustATokenOfAnotherSigner) {
  Write(FileFor(Binding()), *Token());
  const TokenCacheFile file(m_path, Binding(), [](const std::string &xml) { return TokenVerifier({}).Verify(xml); });
  EXPECT_EQ(file.Read(), nullptr);
}

TEST_F(TokenCacheFileTest, HasNoTokenThatHasExpiredOrIsNotValidYet) {
  const TokenCacheFile file = FileFor(Binding());
  Write(file, *Token());
  m_now = "2136-01-02T03:04:05Z";
  EXPECT_EQ(file.Read(), nullptr);
  m_now = "2016-01-02T03:04:05Z";
  EXPECT_EQ(file.Read(), nullptr);
  m_now = VALID_TIME;
  EXPECT_NE(file.Read(), nullptr);
}

TEST_F(TokenCacheFileTest, HasNoTokenThatIsNotXml) {
  const TokenCacheFile file = FileFor(Binding());
  Write(file, TokenStandIn("_id", "not XML", SamlToken::BEARER));
  EXPECT_EQ(file.Read(), nullptr);
}

TEST_F(TokenCacheFileTest, HasNoTokenIfItsVerificationReturnsNull) {
  Write(FileFor(Binding()), *Token());
  EXPECT_EQ(TokenCacheFile(m_path, Binding(), [](const std::string &) { return nullptr; }).Read(), nullptr);
}

TEST_F(TokenCacheFileTest, PassesOnErrorsThatAreNotRefusalsOfTheToken) {
  Write(FileFor(Binding()), *Token());
  const TokenCacheFile file(m_path, Binding(),
                            [](const std::string &) -> std::shared_ptr<const SamlToken> { throw std::bad_alloc(); });
  EXPECT_THROWS_MESSAGE(file.Read(), std::bad_alloc, "std::bad_alloc");
}

TEST_F(TokenCacheFileTest, RemovesOnlyTheTokenWithTheIdentifier) {
  const TokenCacheFile file = FileFor(Binding());
  const auto token = Token();
  Write(file, *token);
  const auto lock = file.TryLock();
  file.Remove(*lock, token->GetId() + "x");
  file.Remove(*lock, "");
  FileFor(RichBinding()).Remove(*lock, token->GetId());
  EXPECT_NE(file.Read(), nullptr);
  file.Remove(*lock, token->GetId());
  EXPECT_EQ(file.Read(), nullptr);
  EXPECT_EQ(Text(), "");
  file.Remove(*lock, token->GetId());
  file.Write(*lock, *token);
  EXPECT_NE(file.Read(), nullptr);
}

TEST_F(TokenCacheFileTest, ContainsOnlyTheTokenWithTheIdentifierAndTheBinding) {
  const TokenCacheFile file = FileFor(Binding());
  const auto token = Token();
  EXPECT_FALSE(file.Contains(token->GetId()));
  EXPECT_EQ(m_folder.Names(), std::set<std::string>{});
  Write(file, *token);
  EXPECT_TRUE(file.Contains(token->GetId()));
  EXPECT_FALSE(file.Contains(token->GetId() + "x"));
  EXPECT_FALSE(file.Contains(""));
  EXPECT_FALSE(FileFor(RichBinding()).Contains(token->GetId()));
  file.TryLockExisting()->Clear();
  EXPECT_FALSE(file.Contains(token->GetId()));
}

TEST_F(TokenCacheFileTest, DoesNotChangeAFileThatIsRefused) {
  const TokenCacheFile file = FileFor(Binding());
  Write(file, *Token());
  const std::string text = Text();
  ASSERT_EQ(::chmod(m_path.c_str(), 0644), 0);
  const std::string message = "Cannot use " + m_path + ": its mode lets other users read or write it; it must be 0600";
  EXPECT_THROWS_MESSAGE(file.Read(), Tarvel::IOException, message);
  EXPECT_THROWS_MESSAGE(file.TryLock(), Tarvel::IOException, message);
  EXPECT_THROWS_MESSAGE(file.TryLockExisting(), Tarvel::IOException, message);
  EXPECT_THROWS_MESSAGE(file.Contains("any"), Tarvel::IOException, message);
  EXPECT_EQ(Text(), text);
}

} // namespace
