#pragma once
// Test helper of the translating listing planners: a model that translates every field of a batch
// into "<locale> <field>", refuses the locales in `refused` and answers every other call (the
// legal footer's) with `footerAnswer`, with a translator and the run's legal footer source over
// it. Test-only; used from one test thread (the backend itself is thread-safe).

#include <memory>
#include <set>
#include <string>

#include "core/ai/ai_error.h"
#include "core/ai/testing/fake_model_backend.h"
#include "core/ai/translator.h"
#include "core/localization/legal_footer_source.h"
#include "testing/temporary_folder.h"

namespace cvn::localization::testing {

struct EchoTranslation {
  explicit EchoTranslation(int chunkSize = 8) : translator{backend, chunkSize, 1, false} {}

  std::set<std::string> refused;
  std::string footerAnswer;
  std::shared_ptr<ai::testing::FakeModelBackend> backend =
      std::make_shared<ai::testing::FakeModelBackend>([this](const ai::ModelCall& call) {
        if (!call.schema) return footerAnswer;
        for (const std::string& locale : ai::testing::requestedLocalesAndFields(call).first) {
          if (refused.contains(locale)) throw ai::AIError::refused("not this one");
        }
        return ai::testing::batchReply(call, [](const std::string& locale, const std::string& field) {
          return locale + " " + field;
        });
      });
  ai::Translator translator;
  cvn::testing::TemporaryFolder cache;
  LegalFooterSource footer{backend, cache.path()};
};

}  // namespace cvn::localization::testing
