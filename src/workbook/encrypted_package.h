// Opening the package inside an encrypted xlsx or xlsm: the compound file that Office writes for a
// workbook saved with a password to open, holding EncryptionInfo and EncryptedPackage. When the
// password is Excel's built-in default ("VelvetSweatshop", which Excel opens without asking), the
// package opens as a ZipPackage over a libzip source of our own that deciphers the 4,096-byte
// segments libzip asks for, one at a time: standard encryption (AES-ECB, key from 50,000 rounds of
// SHA-1) and agile encryption (AES-CBC with a vector per segment, the hash and spin count that its
// description names; its integrity code is checked when the package opens). The deciphered package
// is never held whole nor written anywhere. Every size and field is checked before anything is
// allocated for it. The package is one reader for one thread at a time, like any ZipPackage.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "lib/result.h"
#include "workbook/zip_package.h"

namespace tolvo::workbook {

// The largest encrypted file read whole, as for .xls workbooks.
inline constexpr std::uint64_t kMaxEncryptedFileBytes = 512ull << 20;

// The package inside the compound file `file_bytes`, which must outlive it. Failures are Internal
// AppErrors whose text is the reason alone (the caller names the file): kPasswordProtectedText for
// a package that needs another password or is encrypted in a way we do not know, otherwise what is
// damaged.
Result<ZipPackage> open_encrypted_package(std::string_view file_bytes);

// The same for a file, read whole (it must be a regular file of at most 512 MiB) and kept by the
// package.
Result<ZipPackage> open_encrypted_package(const std::filesystem::path& path);

}  // namespace tolvo::workbook
