#pragma once
// The streamed signature check of a manifest on a thread of its own.
//
// Hashing the manifest between two pieces of its transfer made the transfer's
// thread wait for the hash (about a fifth of the time a large signed manifest
// takes to arrive), while the other processors had nothing to do. Here the
// transfer appends each piece to the manifest's buffer and this thread hashes
// what is in while the next piece arrives. It reads the buffer in place: before
// an append that would move the buffer, the transfer waits until everything
// appended so far is hashed. The system's hash is also set up on this thread,
// so its first use no longer delays the first piece.
#include "Signature.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class ManifestHashThread {
public:
    ManifestHashThread(const SignatureBytes& signature, const PublicKey& key);
    // Stops the thread without a verdict (a failed transfer).
    ~ManifestHashThread();
    ManifestHashThread(const ManifestHashThread&) = delete;
    ManifestHashThread& operator=(const ManifestHashThread&) = delete;

    // Appends a piece to buffer, which holds exactly what was appended through
    // here and is changed by nothing else until Final.
    void Append(std::string& buffer, const char* data, size_t n);
    // Waits for the hash of everything appended, then checks the signature.
    bool Final();

private:
    void Run(SignatureBytes signature, PublicKey key);
    // Until every byte appended so far is hashed.
    void WaitHashed(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable more_;   // the thread: bytes appended, or the end
    std::condition_variable hashed_; // Append and Final: the thread caught up
    const char* data_ = nullptr;     // the buffer as it was last appended to
    size_t appended_ = 0;
    size_t done_ = 0;                // bytes hashed
    bool ending_ = false;
    std::unique_ptr<StreamedVerification> check_; // made and fed by the thread
    std::thread thread_;
};
