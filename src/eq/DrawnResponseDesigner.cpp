#include "eq/DrawnResponseDesigner.h"

#include "core/ProcessWide.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace
{
using DesignClock = std::chrono::steady_clock;

/** What the designers of the process share: the jobs waiting, the live designer, and
    when each key's last job started. Never destroyed (see ProcessWide.h). */
struct DesignerShared
{
    struct Job
    {
        const void* key;
        std::function<void()> work;
        DesignClock::time_point notBefore;
    };

    std::mutex lock;
    std::condition_variable wake;
    std::weak_ptr<DrawnResponseDesigner> live;
    std::deque<Job> queue;
    std::unordered_map<const void*, DesignClock::time_point> lastStart;
    juce::uint32 liveNumber = 0, madeCount = 0;
    int pauses = 0;
    bool working = false; // a job in hand
    bool exiting = false; // the process exits: no designer starts again
};

DesignerShared& designerShared()
{
    static auto& s = makeProcessWide<DesignerShared>();
    return s;
}

std::atomic<juce::int64> drawnJobsRun { 0 };
constexpr auto designInterval = std::chrono::milliseconds (DrawnResponseDesigner::minimumIntervalMs);
} // namespace

//==============================================================================
class DrawnResponseDesigner::Worker : public juce::Thread
{
public:
    Worker() : juce::Thread ("drawdesign") { startThread (juce::Thread::Priority::low); }

    ~Worker() override { stop(); }

    /** Ends the thread once the job in hand is done. */
    void stop()
    {
        {
            auto& s = designerShared();
            const std::lock_guard<std::mutex> guard (s.lock);
            stopping = true;
            s.wake.notify_all();
        }

        stopThread (-1);
    }

    void run() override
    {
        auto& s = designerShared();
        std::unique_lock<std::mutex> held (s.lock);

        while (! stopping && ! s.exiting)
        {
            if (s.pauses > 0 || s.queue.empty())
            {
                s.wake.wait (held);
                continue;
            }

            // The first job whose key may start again, in the order they came.
            const auto now = DesignClock::now();
            auto next = s.queue.end();
            auto earliest = DesignClock::time_point::max();

            for (auto it = s.queue.begin(); it != s.queue.end() && next == s.queue.end(); ++it)
            {
                if (it->notBefore <= now)
                    next = it;
                else
                    earliest = std::min (earliest, it->notBefore);
            }

            if (next == s.queue.end())
            {
                s.wake.wait_until (held, earliest);
                continue;
            }

            auto job = std::move (*next);
            s.queue.erase (next);
            s.lastStart[job.key] = now;
            s.working = true;

            held.unlock();
            job.work();
            job.work = nullptr; // what it holds goes outside the lock
            held.lock();

            s.working = false;
            drawnJobsRun.fetch_add (1);

            // Keys whose interval has passed are forgotten, once there are many.
            if (s.lastStart.size() > 64)
                for (auto it = s.lastStart.begin(); it != s.lastStart.end();)
                    it = DesignClock::now() - it->second > designInterval ? s.lastStart.erase (it) : std::next (it);
        }
    }

private:
    bool stopping = false; // guarded by the shared lock
};

/** Stops the live designer when the process exits (the statics are destroyed) with views
    still holding it: its thread must neither run a job while what it uses goes nor be
    left joinable. Made with the first designer. */
struct DrawnResponseDesigner::ExitStop
{
    ~ExitStop()
    {
        std::shared_ptr<DrawnResponseDesigner> designer;

        {
            auto& s = designerShared();
            const std::lock_guard<std::mutex> guard (s.lock);
            s.exiting = true;
            s.queue.clear();
            designer = s.live.lock();
            s.wake.notify_all();
        }

        if (designer != nullptr && designer->worker != nullptr)
            designer->worker->stop();
    }
};

//==============================================================================
DrawnResponseDesigner::DrawnResponseDesigner() : worker (std::make_unique<Worker>()) {}

DrawnResponseDesigner::~DrawnResponseDesigner()
{
    {
        auto& s = designerShared();
        const std::lock_guard<std::mutex> guard (s.lock);

        // No designer takes the jobs left: their askers ask the next one again.
        if (s.live.expired())
        {
            s.liveNumber = 0;
            s.queue.clear();
            s.lastStart.clear();
        }
    }

    worker.reset();
}

std::shared_ptr<DrawnResponseDesigner> DrawnResponseDesigner::hold()
{
    static ExitStop exitStop;
    auto& s = designerShared();
    const std::lock_guard<std::mutex> guard (s.lock);

    if (auto live = s.live.lock())
        return live;

    if (s.exiting)
        return nullptr;

    std::shared_ptr<DrawnResponseDesigner> made (new DrawnResponseDesigner());
    s.live = made;
    s.liveNumber = ++s.madeCount;
    return made;
}

juce::uint32 DrawnResponseDesigner::submit (const void* key, std::function<void()> work)
{
    auto& s = designerShared();
    std::function<void()> replaced; // destroyed outside the lock
    const std::lock_guard<std::mutex> guard (s.lock);

    if (s.live.expired() || s.exiting)
        return 0;

    for (auto& job : s.queue)
    {
        if (job.key == key)
        {
            replaced = std::exchange (job.work, std::move (work));
            return s.liveNumber;
        }
    }

    const auto last = s.lastStart.find (key);
    s.queue.push_back ({ key, std::move (work), last != s.lastStart.end() ? last->second + designInterval : DesignClock::time_point() });
    s.wake.notify_all();
    return s.liveNumber;
}

juce::uint32 DrawnResponseDesigner::getLiveNumber()
{
    auto& s = designerShared();
    const std::lock_guard<std::mutex> guard (s.lock);
    return s.live.expired() || s.exiting ? 0 : s.liveNumber;
}

juce::int64 DrawnResponseDesigner::getJobsRun() noexcept
{
    return drawnJobsRun.load();
}

bool DrawnResponseDesigner::isBusy()
{
    auto& s = designerShared();
    const std::lock_guard<std::mutex> guard (s.lock);
    return s.working || ! s.queue.empty();
}

DrawnResponseDesigner::ScopedPause::ScopedPause()
{
    auto& s = designerShared();
    const std::lock_guard<std::mutex> guard (s.lock);
    ++s.pauses;
}

DrawnResponseDesigner::ScopedPause::~ScopedPause()
{
    auto& s = designerShared();
    const std::lock_guard<std::mutex> guard (s.lock);
    --s.pauses;
    s.wake.notify_all();
}
