/*
 * Decodes blocks on worker threads while handing results back in submission order. Each job is
 * owned by order_ from Submit until TakeFront; queue_ holds bare pointers to those not yet
 * started. Workers decode with mutex_ released, so a job must stay in order_ until its done flag
 * is set. Recycled jobs return through spare_ with their output buffers.
 */
#include "unpack/DecodePool.h"

DecodePool::DecodePool(int threads, size_t outputLimit) : outputLimit_(outputLimit)
{
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] { Run(); });
}

DecodePool::~DecodePool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        t.join();
}

void DecodePool::Run()
{
    DecoderMemory memory;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Checked before the queue, so stopping abandons queued jobs; only blocks already being
        // decoded finish.
        if (stopping_)
            return;
        Job* job = queue_.front();
        queue_.pop_front();
        ++running_;
        lock.unlock();
        const int result = DecodeBlockInto(job->input, job->output, job->produced, outputLimit_, memory);
        lock.lock();
        job->result = result;
        job->done = true;
        --running_;
        // TakeFront and Clear wait here on different conditions, so both must wake.
        doneCv_.notify_all();
    }
}

void DecodePool::Submit(std::string input)
{
    std::unique_lock<std::mutex> lock(mutex_);
    std::unique_ptr<Job> job;
    if (spare_.empty()) {
        job = std::make_unique<Job>();
    } else {
        job = std::move(spare_.back());
        spare_.pop_back();
    }
    job->input = std::move(input);
    job->result = 0;
    // A recycled job still carries done from its last use; without this reset TakeFront could
    // return it undecoded.
    job->done = threads_.empty();
    if (job->done)
        job->result = DecodeBlockInto(job->input, job->output, job->produced, outputLimit_, ownMemory_);
    else
        queue_.push_back(job.get());
    order_.push_back(std::move(job));
    lock.unlock();
    wake_.notify_one();
}

size_t DecodePool::Pending() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return order_.size();
}

bool DecodePool::FrontDone() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return !order_.empty() && order_.front()->done;
}

std::unique_ptr<DecodePool::Job> DecodePool::TakeFront()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (order_.empty())
        return nullptr;
    // Later jobs may finish first, but only the front one ends this wait.
    doneCv_.wait(lock, [this] { return order_.front()->done; });
    auto job = std::move(order_.front());
    order_.pop_front();
    return job;
}

std::string DecodePool::Recycle(std::unique_ptr<Job> job)
{
    std::string input = std::move(job->input);
    std::lock_guard<std::mutex> lock(mutex_);
    // Enough for every block in flight; more would only hold memory.
    if (spare_.size() < 2 * threads_.size() + 2)
        spare_.push_back(std::move(job));
    return input;
}

void DecodePool::Clear()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Emptied before waiting, so no worker starts another job; order_ goes last because running
    // decoders still write into its jobs.
    queue_.clear();
    doneCv_.wait(lock, [this] { return running_ == 0; });
    order_.clear();
}
