#pragma once
// How long the GUI thread keeps events waiting: a thread posts a stamped
// event every millisecond, and the probe keeps the longest time one waited
// before the event loop served it. Beside it, the most processor time the
// GUI thread used between two events served: its own work in a stall, which
// a loaded machine (that stalls the thread by not running it) cannot swell;
// and the longest the posting thread overslept its millisecond: what the
// machine alone did to a thread with nothing to do.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <time.h>

#include <wx/event.h>

namespace bench
{

class StallProbe : public wxEvtHandler
{
public:
    using Clock = std::chrono::steady_clock;

    StallProbe()
    {
        Bind(wxEVT_THREAD, &StallProbe::OnPing, this);
        pinger = std::thread([this] {
            while (!stop) {
                wxThreadEvent* ping = new wxThreadEvent;
                ping->SetPayload(Clock::now().time_since_epoch().count());
                QueueEvent(ping);
                const Clock::time_point before = Clock::now();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const double late = std::chrono::duration<double, std::milli>(Clock::now() - before).count() - 1;
                machineMaxMs = std::max(machineMaxMs.load(), late);
            }
        });
    }
    ~StallProbe() override
    {
        stop = true;
        pinger.join();
        DeletePendingEvents();
    }
    double MaxMs() const { return maxMs; }
    double BusyMaxMs() const { return busyMaxMs; }
    double MachineMaxMs() const { return machineMaxMs; }
    double MeanMs() const { return pings ? sumMs / double(pings) : 0; }

private:
    void OnPing(wxThreadEvent& event)
    {
        const Clock::time_point sent{Clock::duration(event.GetPayload<Clock::rep>())};
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        maxMs = std::max(maxMs, ms);
        const double cpu = ThreadCpuMs();
        if (pings)
            busyMaxMs = std::max(busyMaxMs, cpu - lastCpuMs);
        lastCpuMs = cpu;
        sumMs += ms;
        ++pings;
    }

    static double ThreadCpuMs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

    std::atomic<bool> stop{false};
    std::atomic<double> machineMaxMs{0};
    std::thread pinger;
    double maxMs = 0;
    double sumMs = 0;
    double busyMaxMs = 0;
    double lastCpuMs = 0;
    long long pings = 0;
};

} // namespace bench
