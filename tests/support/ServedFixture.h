#pragma once
// A worker fixture with a loopback server: the worker runs in the fixture's
// folder, the server serves a second folder that the test publishes into.
#include "TestPublish.h"
#include "TestServer.h"
#include "WorkerFixture.h"

#include <memory>

class ServedFixture : public WorkerFixture {
protected:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        server = std::make_unique<TestServer>(served.Path());
    }
    void TearDown() override
    {
        server.reset();
        WorkerFixture::TearDown();
    }

    ScratchFolder served{"launcher-served"};
    std::unique_ptr<TestServer> server;
};
