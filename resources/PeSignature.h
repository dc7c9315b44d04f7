#pragma once
// Where an Authenticode signature sits in a Windows executable. Signing appends
// the certificate table at the end of the file (after 8-byte alignment padding)
// and records its file offset and size in the PE header's security directory;
// everything in front of it, the resource table included, stays where it was.
#include <cstdint>
#include <optional>

class ByteSource;

struct CertificateTable {
    uint64_t offset = 0; // file offset, as the security directory gives it
    uint64_t size = 0;
};

// The certificate table of a PE file whose security directory points at a table
// that ends the file; nothing for other files (ELF, unsigned PE, damaged headers).
std::optional<CertificateTable> FindCertificateTable(const ByteSource& src);
