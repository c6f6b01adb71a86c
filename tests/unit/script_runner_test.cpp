// The script runner without an interpreter: a script that cannot be read
// runs nothing, and its end is still signalled, to the process-wide event
// and to its own completion.
#include "scripts/script_runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "env_guard.h"
#include "platform/sync.h"

namespace {

TEST(RunScript, AnUnreadableScriptStillSignalsItsEnd) {
  const testing_support::EnvGuard instance("KORVAN_INSTANCE",
                                           "scriptend" + std::to_string(getpid()));
  platform::HEV event = nullptr;
  ASSERT_EQ(platform::DosCreateEventSem(scripts::kScriptEndEventName, &event, false),
            platform::NO_ERROR);
  for (const char* path : {"/nonexistent/script.rex", "/", ""}) {
    platform::DosResetEventSem(event, nullptr);
    scripts::ScriptCompletion completion;
    scripts::RunScript({path, {}}, &completion);
    completion.Wait();
    EXPECT_FALSE(completion.started()) << path;
    EXPECT_EQ(platform::DosWaitEventSem(event, 0), platform::NO_ERROR) << path;
  }
  auto threaded = std::make_shared<scripts::ScriptCompletion>();
  scripts::StartScriptThread({"/nonexistent/script.rex", {}}, threaded);
  threaded->Wait();
  EXPECT_FALSE(threaded->started());
  platform::DosCloseEventSem(event);
  platform::RemoveSemaphoreName(scripts::kScriptEndEventName);
}

}  // namespace
