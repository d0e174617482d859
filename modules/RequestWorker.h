#pragma once
// A background thread that serves requests in passes, shared by the modules whose follow-up work
// (rebuilding or loading a response) is too heavy for the thread that asks for it.
//
// request() only counts and wakes the thread: no lock, no allocation, so any thread may call it,
// the audio thread included. Requests that pile up while a pass runs are served by one more pass;
// waitForPending() blocks until every request made before the call has been served.
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class RequestWorker
{
  public:
    RequestWorker() = default;
    ~RequestWorker() { stop(); }
    RequestWorker(const RequestWorker&) = delete;
    RequestWorker& operator=(const RequestWorker&) = delete;

    // Starts the thread, which runs pass once for each batch of requests. Call at most once.
    void start(std::function<void()> pass)
    {
        pass_ = std::move(pass);
        thread_ = std::thread([this] { loop(); });
    }

    // Ends the thread after the pass in progress; does nothing when it never started. The owner
    // calls it before the members a pass uses are destroyed.
    void stop()
    {
        if (!thread_.joinable())
            return;
        stopping_.store(true, std::memory_order_release);
        request();
        thread_.join();
    }

    void request() noexcept
    {
        requested_.fetch_add(1, std::memory_order_release);
        requested_.notify_one();
    }

    // True when every request made so far has been served.
    bool isIdle() const noexcept
    {
        return completed_.load(std::memory_order_acquire) == requested_.load(std::memory_order_acquire);
    }

    // Not for the audio thread. Returns at once when the thread never started.
    void waitForPending()
    {
        const std::uint32_t target = requested_.load(std::memory_order_acquire);
        for (;;)
        {
            const std::uint32_t done = completed_.load(std::memory_order_acquire);
            if (static_cast<std::int32_t>(done - target) >= 0)
                return;
            completed_.wait(done, std::memory_order_acquire);
        }
    }

  private:
    void loop()
    {
        std::uint32_t handled = 0;
        for (;;)
        {
            const std::uint32_t wanted = requested_.load(std::memory_order_acquire);
            if (stopping_.load(std::memory_order_acquire))
                return;
            if (wanted == handled)
            {
                requested_.wait(wanted, std::memory_order_acquire);
                continue;
            }
            // Every request up to here is served by this pass, which reads the settings after this
            // point; a request that arrives while it runs changes requested_ and brings another pass.
            handled = wanted;
            pass_();
            completed_.store(handled, std::memory_order_release);
            completed_.notify_all();
        }
    }

    std::function<void()> pass_;
    std::atomic<std::uint32_t> requested_{0};
    std::atomic<std::uint32_t> completed_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
