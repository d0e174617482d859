// The quit signals: SIGTERM, SIGINT and SIGHUP reach the message thread as one quit each, through the
// handler's pipe; a hang-up that was ignored (nohup) stays ignored; the old handlers come back.
#include "standalone/QuitSignals.h"
#include "standalone_fixture.h"

#include <csignal>

namespace
{
using gt::standalone::QuitSignals;

sighandler_t currentHandler(int signal)
{
    struct sigaction now
    {
    };
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

TEST(QuitSignals, EachSignalBecomesAQuitOnTheMessageThread)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto before = currentHandler(SIGTERM);
    ::signal(SIGHUP, SIG_DFL);
    int quits = 0;
    bool onMessageThread = true;
    {
        QuitSignals signals(
            [&]
            {
                ++quits;
                onMessageThread =
                    onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
            });
        ASSERT_TRUE(signals.isInstalled());
        int expected = 0;
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
        {
            ::raise(signal); // the process would end here without the handler
            ++expected;
            EXPECT_TRUE(gt::test::pumpUntil([&] { return quits == expected; })) << signal;
        }
        EXPECT_TRUE(onMessageThread);
    }
    EXPECT_EQ(currentHandler(SIGTERM), before);
    EXPECT_EQ(currentHandler(SIGHUP), SIG_DFL);
}

TEST(QuitSignals, IgnoredHangUpStaysIgnored)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::signal(SIGHUP, SIG_IGN);
    int quits = 0;
    {
        QuitSignals signals([&] { ++quits; });
        EXPECT_EQ(currentHandler(SIGHUP), SIG_IGN);
        EXPECT_NE(currentHandler(SIGTERM), SIG_DFL);
        ::raise(SIGHUP);
        gt::test::pumpUntil([] { return false; }, 50);
    }
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(currentHandler(SIGHUP), SIG_IGN);
    ::signal(SIGHUP, SIG_DFL);
}
} // namespace
