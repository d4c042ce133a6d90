#include "cli/uConsole.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

bool IsTerminal(std::FILE* stream)
{
    return _isatty(_fileno(stream)) != 0;
}

void UseBinaryStreams()
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

void WriteText(std::FILE* stream, const QString& text)
{
    std::fflush(stream);
    const HANDLE handle = HANDLE(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode)) {
        // The console shows every character this way, whatever its code page.
        const std::wstring wide =
            QString(text).replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdWString();
        DWORD written = 0;
        ::WriteConsoleW(handle, wide.data(), DWORD(wide.size()), &written, nullptr);
        return;
    }
    const QByteArray bytes =
        QString(text).replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}
