#pragma once
// A ceiling on the memory that patch making takes across publish's threads: a
// job waits until its share fits beside the others'. A share above the whole
// ceiling never fits; the job is told so at once and makes do without.
#include <condition_variable>
#include <cstdint>
#include <mutex>

class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t ceiling) : ceiling_(ceiling) {}
    uint64_t Ceiling() const { return ceiling_; }

    // Holds `bytes` of the ceiling while it lives; Held() is false when they can never fit.
    class Share {
    public:
        Share(MemoryBudget& budget, uint64_t bytes);
        ~Share();
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        bool Held() const { return held_; }

    private:
        MemoryBudget& budget_;
        uint64_t bytes_;
        bool held_ = false;
    };

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    uint64_t ceiling_;
    uint64_t used_ = 0;
};

// Half the machine's physical memory: the default ceiling.
uint64_t DefaultPatchMemory();
