/*
 * Hashes a manifest on a second thread while it is still arriving, then gives the signature's
 * verdict. Append publishes the buffer's address and length under the mutex, and Run hashes the
 * bytes between done_ and appended_. Final waits until the two are equal, ends the thread and asks
 * for the verdict, so it can be called only once.
 */
#include "ManifestHashThread.h"

#include <string_view>

ManifestHashThread::ManifestHashThread(const SignatureBytes& signature, const PublicKey& key)
    : thread_([this, signature, key] { Run(signature, key); })
{
}

ManifestHashThread::~ManifestHashThread()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    more_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void ManifestHashThread::Run(SignatureBytes signature, PublicKey key)
{
    auto check = std::make_unique<StreamedVerification>(signature, key);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        more_.wait(lock, [this] { return ending_ || done_ < appended_; });
        if (done_ == appended_) {
            check_ = std::move(check);
            return;
        }
        // The bytes below appended_ stay where they are until done_ reaches it.
        const std::string_view piece(data_ + done_, appended_ - done_);
        // Unlocked so that Append can publish more meanwhile: if appended_ grows from 100 to 150
        // during the first 100 bytes, done_ becomes 100 and the next round takes 50.
        lock.unlock();
        check->Update(piece);
        lock.lock();
        done_ += piece.size();
        if (done_ == appended_)
            hashed_.notify_one();
    }
}

void ManifestHashThread::WaitHashed(std::unique_lock<std::mutex>& lock)
{
    hashed_.wait(lock, [this] { return done_ == appended_; });
}

void ManifestHashThread::Append(std::string& buffer, const char* data, size_t n)
{
    // Growing the buffer would free the memory Run may be reading; a piece that fits the capacity
    // needs no wait.
    if (buffer.size() + n > buffer.capacity()) {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitHashed(lock);
    }
    // Writes only past what the thread may be reading.
    buffer.append(data, n);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        data_ = buffer.data();
        appended_ = buffer.size();
    }
    more_.notify_one();
}

bool ManifestHashThread::Final()
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitHashed(lock);
        ending_ = true;
    }
    more_.notify_one();
    thread_.join();
    return check_ && check_->Final();
}
