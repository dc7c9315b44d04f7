// A branded Windows executable signed afterwards with Authenticode (osslsigncode,
// a throwaway self-signed certificate): the signature verifies, the resource table
// is still found in front of the certificate table, and brandsmith refuses to
// touch the signed file.
#include "PeSignature.h"
#include "ResourceTable.h"
#include "Settings.h"
#include "TestPublish.h"
#include "WineProcess.h"
#include "WineTest.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {
// Gives each test its own unsigned app.exe with a fresh key and self-signed certificate, and runs
// the two command-line tools on them. Tests combine Brandsmith and Sign in the order they want to
// examine.
class Authenticode : public WineTest {
protected:
    void SetUp() override
    {
        WineTest::SetUp();
        // A skip in the base SetUp returns only from that function, so this one has to stop by
        // itself.
        if (IsSkipped())
            return;
        std::filesystem::copy_file(bin + "/" + kProgram, work / "app.exe");
        // -nodes leaves the key unencrypted, so signing needs no passphrase.
        ProgramResult key = RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                        work / "key.pem", "-out", work / "cert.pem", "-days", "2", "-subj",
                                        "/CN=Launcher Test Signer"});
        ASSERT_EQ(key.code, 0) << key.err;
    }

    ProgramResult Brandsmith(std::vector<std::string> args)
    {
        args.insert(args.begin(), BRANDSMITH);
        return RunProgram(args, work.Path());
    }
    // Writes the signed program to `out`, a separate file, so a test can still compare it with the
    // unsigned `in`.
    ProgramResult Sign(const std::string& in, const std::string& out)
    {
        return RunProgram({"osslsigncode", "sign", "-certs", work / "cert.pem", "-key", work / "key.pem", "-n",
                           "Launcher", "-in", in, "-out", out});
    }

    // Serves only as an executable to brand and sign; these tests never run it.
    static constexpr const char* kProgram = "win_smoke.exe";
    ScratchFolder work{"authenticode"};
};
} // namespace

// Brands first and signs second, then compares the two files to show that signing only appended to
// the branded one.
TEST_F(Authenticode, BrandedThenSignedKeepsItsTableInFrontOfTheCertificates)
{
    ASSERT_EQ(Brandsmith({work / "app.exe", "--base-address", "http://127.0.0.1:9/game/", "--game-path",
                          "bin\\game.exe"})
                  .code,
              0);
    ProgramResult signing = Sign(work / "app.exe", work / "signed.exe");
    ASSERT_EQ(signing.code, 0) << signing.out << signing.err;

    // The signature and the digest over everything but the certificate table hold;
    // the self-signed certificate is trusted only because we name it.
    ProgramResult verify =
        RunProgram({"osslsigncode", "verify", "-in", work / "signed.exe", "-CAfile", work / "cert.pem"});
    EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("Signature verification: ok"), std::string::npos) << verify.out;

    FileSource branded(work / "app.exe"), signedFile(work / "signed.exe");
    // With no certificate table before signing, the one found below must come from Sign.
    ASSERT_FALSE(FindCertificateTable(branded));
    std::optional<CertificateTable> certificates = FindCertificateTable(signedFile);
    ASSERT_TRUE(certificates);
    // The certificates must be the last thing in the file: a table at offset 1000 with 200 bytes
    // needs a file of 1200 bytes.
    EXPECT_EQ(certificates->offset + certificates->size, signedFile.Size());
    EXPECT_GE(certificates->offset, branded.Size()); // the table stays in front, untouched

    const ResourceTable before = ResourceTable::Read(branded), after = ResourceTable::Read(signedFile);
    // Checked first, so that the comparisons below cannot pass merely because both tables are
    // missing.
    ASSERT_TRUE(after.Present());
    EXPECT_EQ(after.Base(), before.Base());
    EXPECT_EQ(after.Load(signedFile, RT_RCDATA, ResName(SettingsResourceId)),
              before.Load(branded, RT_RCDATA, ResName(SettingsResourceId)));

    // Showing the settings must still work on a signed file, although changing them is refused.
    ProgramResult show = Brandsmith({work / "signed.exe", "--show"});
    EXPECT_EQ(show.code, 0) << show.err;
    EXPECT_NE(show.out.find("http://127.0.0.1:9/game/"), std::string::npos) << show.out;
}

// The reverse order: signing first, then trying to brand.
TEST_F(Authenticode, BrandingASignedExecutableIsRefusedAndLeavesItAlone)
{
    ASSERT_EQ(Sign(work / "app.exe", work / "signed.exe").code, 0);
    // Read before brandsmith runs, so the last check can prove that the refusal changed no byte.
    const std::string original = ReadFileBytes(work / "signed.exe");

    ProgramResult brand = Brandsmith({work / "signed.exe", "--base-address", "http://127.0.0.1:9/", "--game-path",
                                      "game.exe"});
    EXPECT_EQ(brand.code, 1);
    // The message has to give both the reason for the refusal and the order that works.
    EXPECT_NE(brand.err.find("signed"), std::string::npos) << brand.err;
    EXPECT_NE(brand.err.find("sign it afterwards"), std::string::npos) << brand.err;
    EXPECT_EQ(ReadFileBytes(work / "signed.exe"), original);
}
