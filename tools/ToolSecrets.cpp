/*
 * Reads passwords and keys from files or the terminal and overwrites password text that is no
 * longer wanted. Both password readers fill the caller's string and cut it at the first line end
 * through TrimLineEnd. Wiping the finished password is left to the caller, with Tool_WipeText.
 */
#include "ToolSecrets.h"

#include <algorithm>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

void TrimLineEnd(std::string& text)
{
    const size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) {
        // Zeroed before the cut, because resize alone would leave the old characters in the
        // buffer.
        std::fill(text.begin() + static_cast<long>(end), text.end(), '\0');
        text.resize(end);
    }
}

} // namespace

void Tool_WipeText(std::string& text)
{
    // The volatile pointer keeps the compiler from dropping these writes as useless ahead of
    // clear().
    volatile char* p = text.empty() ? nullptr : &text[0];
    for (size_t i = 0; i < text.size(); ++i)
        p[i] = 0;
    text.clear();
}

bool Tool_ReadPasswordFile(const std::string& path, std::string& password, std::string& error)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot read the password file: " + path;
        return false;
    }
    password.clear();
    int c;
    // Only the first line counts. The newline is not stored, and a carriage return before it is
    // trimmed below.
    while ((c = std::fgetc(file)) != EOF && c != '\n')
        password += static_cast<char>(c);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        Tool_WipeText(password);
        error = "cannot read the password file: " + path;
        return false;
    }
    TrimLineEnd(password);
    return true;
}

bool Tool_PromptPassword(std::string& password)
{
    if (!isatty(STDIN_FILENO))
        return false;
    termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) != 0)
        return false;
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // Still echoes the newline, so the cursor leaves the prompt line when Enter is pressed.
    quiet.c_lflag |= ECHONL;
    // Echo goes off before the prompt shows, so nothing typed after it is
    // echoed or flushed away.
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0)
        return false;
    std::fputs("Password: ", stderr);
    std::fflush(stderr);
    password.clear();
    bool any = false;
    int c;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        password += static_cast<char>(c);
    }
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    TrimLineEnd(password);
    // Enter alone gives true with an empty password; end of input before any character gives
    // false.
    return any;
}

bool Tool_ReadKeyFile(const std::string& path, SBondEncrUserKey& key, std::string& error)
{
    switch (Bond_ReadKeyFile(path.c_str(), &key)) {
    case BOND_KEY_FILE_OK:
        return true;
    case BOND_KEY_FILE_WRONG_SIZE:
        error = "a key file holds 1024 or 1028 bytes: " + path;
        return false;
    case BOND_KEY_FILE_BAD_CRC:
        error = "the key's CRC-32 does not match: " + path;
        return false;
    case BOND_KEY_FILE_UNREADABLE:
        break;
    }
    error = "cannot read the key file: " + path;
    return false;
}
