#pragma once
// A platform for self-update tests: the running executable is "launcher" in the
// worker's folder, and the hand-over script is recorded instead of started.
#include "WorkerFixture.h"

#include <memory>
#include <string>
#include <vector>

class SelfUpdatePlatform : public TestPlatform {
public:
    using TestPlatform::TestPlatform;
    std::string ExecutablePath() const override { return executable; }
    bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                       const std::string& workDir) override
    {
        std::vector<std::string> call{program};
        call.insert(call.end(), args.begin(), args.end());
        call.push_back(workDir);
        started.push_back(call);
        return true;
    }

    // Makes one the process's platform in `slot`, for a worker in `folder`.
    static SelfUpdatePlatform* Install(std::unique_ptr<TestPlatform>& slot, const std::string& folder)
    {
        auto p = std::make_unique<SelfUpdatePlatform>(folder);
        p->executable = folder + "launcher";
        SelfUpdatePlatform* raw = p.get();
        slot = std::move(p);
        SetPlatform(raw);
        return raw;
    }

    std::string executable;
    std::vector<std::vector<std::string>> started;
};
