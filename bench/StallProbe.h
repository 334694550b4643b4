#pragma once
// How long the GUI thread keeps events waiting: a thread posts a stamped
// event every millisecond, and the probe keeps the longest time one waited
// before the event loop served it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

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
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
    double MeanMs() const { return pings ? sumMs / double(pings) : 0; }

private:
    void OnPing(wxThreadEvent& event)
    {
        const Clock::time_point sent{Clock::duration(event.GetPayload<Clock::rep>())};
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        maxMs = std::max(maxMs, ms);
        sumMs += ms;
        ++pings;
    }

    std::atomic<bool> stop{false};
    std::thread pinger;
    double maxMs = 0;
    double sumMs = 0;
    long long pings = 0;
};

} // namespace bench
