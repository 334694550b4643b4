// The decoding child's time limit: a child that never finishes is killed,
// whatever the parent did with the alarm signal, which the child inherits.

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>

#include <unistd.h>

#include "DecodeChild.h"

namespace {

void IgnoreAlarm(int)
{
}

struct InheritedAlarm
{
    const char* name;
    void (*setUp)();
};

const InheritedAlarm kInherited[] = {
    {"DefaultAction", [] { std::signal(SIGALRM, SIG_DFL); }},
    {"Ignored", [] { std::signal(SIGALRM, SIG_IGN); }},
    // A fuzzer keeps its own time with the alarm.
    {"Handled", [] { std::signal(SIGALRM, IgnoreAlarm); }},
    {"Blocked",
     [] {
         sigset_t alarmOnly;
         sigemptyset(&alarmOnly);
         sigaddset(&alarmOnly, SIGALRM);
         sigprocmask(SIG_BLOCK, &alarmOnly, nullptr);
     }},
};

double Now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

class DecodeChildLimit : public testing::TestWithParam<InheritedAlarm>
{
protected:
    void SetUp() override
    {
        sigprocmask(SIG_SETMASK, nullptr, &savedMask_);
        SetDecodeTimeLimit(1);
    }
    void TearDown() override
    {
        SetDecodeTimeLimit(kDefaultDecodeSeconds);
        std::signal(SIGALRM, SIG_DFL);
        sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
    }

private:
    sigset_t savedMask_;
};

TEST_P(DecodeChildLimit, ChildThatNeverFinishesIsKilled)
{
    GetParam().setUp();
    // Stands for a decoder that never returns; should the limit fail, it
    // gives up after 15 s and answers, so that the test fails instead of
    // hanging.
    const auto child = [](int fd) {
        const double giveUp = Now() + 15;
        while (Now() < giveUp)
            usleep(10000);
        const char answer = 1;
        return WriteAll(fd, &answer, 1);
    };
    const auto parent = [](int fd) {
        char answer = 0;
        return ReadAll(fd, &answer, 1);
    };
    EXPECT_FALSE(RunInChild(child, parent));
}

INSTANTIATE_TEST_SUITE_P(Inherited, DecodeChildLimit, testing::ValuesIn(kInherited),
                         [](const testing::TestParamInfo<InheritedAlarm>& info) { return info.param.name; });

TEST(DecodeChild, ChildWithinTheLimitHandsOverItsPicture)
{
    SetDecodeTimeLimit(1);
    wxImage sent(3, 2);
    sent.SetRGB(wxRect(0, 0, 3, 2), 10, 20, 30);
    wxImage received;
    EXPECT_TRUE(RunInChild([&](int fd) { return SendPicture(fd, sent); },
                           [&](int fd) { return ReceivePicture(fd, received); }));
    SetDecodeTimeLimit(kDefaultDecodeSeconds);
    ASSERT_TRUE(received.IsOk());
    EXPECT_EQ(received.GetWidth(), 3);
    EXPECT_EQ(received.GetBlue(2, 1), 30);
}

TEST(DecodeChild, TimeLimitIsAtLeastOneSecond)
{
    SetDecodeTimeLimit(0);
    EXPECT_EQ(DecodeTimeLimit(), 1u);
    SetDecodeTimeLimit(kDefaultDecodeSeconds);
}

} // namespace
