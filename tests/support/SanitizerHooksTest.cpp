// Under a sanitizer, the options and suppressions the test runner sets (tests/TestMain.cpp)
// are the ones the sanitizer's runtime uses: it looks each hook up by its name in the
// process, so a hook the linker kept hidden is never called, and the runtime runs with
// its own defaults (for undefined behaviour: reported and carried on from, the
// suppression file unread).

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace sanitizer_hooks_test
{

TEST (SanitizerHooks, TheRuntimeFindsTheOptionsAndSuppressionsOfTheTestRunner)
{
    struct Hook
    {
        const char* name;
        const char* holds;
    };

    std::vector<Hook> hooks;
   #ifdef __SANITIZE_ADDRESS__
    // The address sanitizer's build checks for undefined behaviour too.
    hooks.push_back ({ "__ubsan_default_options", "halt_on_error=1" });
    hooks.push_back ({ "__ubsan_default_options", "ubsan-suppressions.txt" });
    hooks.push_back ({ "__lsan_default_suppressions", "leak:XGetVisualInfo" });
   #endif
   #ifdef __SANITIZE_THREAD__
    hooks.push_back ({ "__tsan_default_suppressions", "race:swrast_dri.so" });
   #endif

    if (hooks.empty())
        GTEST_SKIP() << "this build runs no sanitizer";

    for (const auto& hook : hooks)
    {
        // What the runtime finds: the runner's hook where it is exported, else the
        // runtime's own empty default.
        using Answer = const char* (*)();
        const auto found = reinterpret_cast<Answer> (dlsym (RTLD_DEFAULT, hook.name));
        ASSERT_NE (found, nullptr) << hook.name << " is not in the process";
        const std::string answer = found() != nullptr ? found() : "";
        EXPECT_NE (answer.find (hook.holds), std::string::npos)
            << "the sanitizer reads \"" << answer << "\" from " << hook.name << ", not the runner's " << hook.holds;
    }
}

} // namespace sanitizer_hooks_test
