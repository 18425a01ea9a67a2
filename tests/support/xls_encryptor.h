// Encrypting an .xls Workbook stream with RC4 CryptoAPI, as Excel 2002 and 2003 do when a
// workbook is saved with a password to open, for the tests of the reader: none of the programs we
// can run here writes it. Written from the format's documents, apart from the program's own
// decryption (its own RC4; SHA-1 from OpenSSL), and checked against python3-msoffcrypto-tool by
// its test. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvo::testing::xls {

struct CryptoApiOptions {
  std::u16string password = u"VelvetSweatshop";
  std::uint32_t key_bits = 128;  // 40 to 128; 40 is written as 0, as Excel does
  std::uint16_t major = 4;       // the FILEPASS version, 2.2 to 4.2
  std::string salt = std::string("0123456789abcdef");
};

// A BIFF8 Workbook stream with an RC4 CryptoAPI FILEPASS record inserted after its first BOF and
// each BOUNDSHEET's stream position moved on past it, nothing encrypted yet: what deciphering
// encrypt_cryptoapi's result must give back. `clear` must be a whole Workbook stream that has no
// FILEPASS record yet.
std::string with_filepass(std::string_view clear, const CryptoApiOptions& options = {});

// with_filepass's stream with the data of every record after FILEPASS encrypted, but for the
// records that stay clear and BOUNDSHEET's position.
std::string encrypt_cryptoapi(std::string_view clear, const CryptoApiOptions& options = {});

// The streams of a compound file (its root storage's), by name, read with the program's own
// compound-file reader; throws when the file cannot be read.
std::vector<std::pair<std::string, std::string>> compound_streams(
    std::string_view file_bytes, const std::vector<std::string>& names);

}  // namespace tolvo::testing::xls
