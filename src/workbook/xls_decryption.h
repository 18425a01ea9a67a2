// Deciphering the Workbook stream of an .xls saved with a password to open, when that password is
// Excel's built-in default ("VelvetSweatshop"), which Excel and LibreOffice open without asking:
// RC4 (FILEPASS version 1.1) and RC4 CryptoAPI (versions 2.2 to 4.2). Record headers, the records
// that stay clear and each BOUNDSHEET's stream position are left as they are; every other byte of
// record data after FILEPASS is deciphered with the key of the 1,024-byte block of the stream it
// lies in. Used by the .xls reader before it reads records; pure, callable from any thread.
#pragma once

#include <string>

#include "lib/result.h"

namespace tolvo::workbook {

// Deciphers `stream` in place when its globals carry a FILEPASS record: true when it did, false
// when the stream has no FILEPASS record (nothing changed). A workbook that needs another
// password, or is encrypted in another way (the XOR obfuscation, Excel 5's FILEPASS), fails with
// kPasswordProtectedText; a FILEPASS record cut short fails with a message that says so.
Result<bool> decipher_workbook_stream(std::string& stream);

}  // namespace tolvo::workbook
