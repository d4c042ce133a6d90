// The command line's lines on Windows: on a console the characters themselves, whatever the
// console's code page, read back from its screen buffer; in a pipe or a file UTF-8 bytes, not
// those of the ANSI code page.
#include "cli/uConsole.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

const QString Description = QStringLiteral("K\u00fchlraum S\u00fcd");
// A row of find's table. The adapter's name is the user's own, here Czech: "ť" is in neither
// code page 1252 nor 850, so bytes of the ANSI code page lose it on every console, also where the
// C library turns them into the console's code page (Wine's does, and "ü" then reads right).
const QString TableLine = QStringLiteral(
    "192.168.1.53  02-00-00-00-01-53  4.2.0  XPort  K\u00fchlraum S\u00fcd  S\u00ed\u0165 2");
// Both lines in UTF-8, without a byte order mark, each ended with CR LF once: the streams are in
// binary mode, as the command line puts standard output, so that a CSV's CR LF stays as it is.
const QByteArray Utf8Lines("K\xC3\xBChlraum S\xC3\xBC"
                           "d\r\n"
                           "192.168.1.53  02-00-00-00-01-53  4.2.0  XPort  K\xC3\xBChlraum "
                           "S\xC3\xBC"
                           "d  S\xC3\xAD\xC5\xA5 2\r\n");

// The lines as the command line writes them, one call per line.
void WriteLines(std::FILE* stream)
{
    WriteText(stream, Description + QLatin1Char('\n'));
    WriteText(stream, TableLine + QLatin1Char('\n'));
}

// A stream of the C library on the handle, in binary mode as the command line's standard output
// is; closing the stream closes the handle.
std::FILE* StreamOn(HANDLE handle)
{
    const int descriptor = _open_osfhandle(intptr_t(handle), _O_WRONLY | _O_BINARY);
    return descriptor < 0 ? nullptr : _fdopen(descriptor, "w");
}

QString LastError()
{
    return QStringLiteral("system error %1").arg(::GetLastError());
}

HANDLE NewScreenBuffer()
{
    return ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       CONSOLE_TEXTMODE_BUFFER, nullptr);
}

// Why no console can be written and read here, or nothing when one can.
QString ConsoleUnusable()
{
    const HANDLE buffer = NewScreenBuffer();
    if (buffer == INVALID_HANDLE_VALUE)
        return QStringLiteral("the console gives no screen buffer (%1)").arg(LastError());
    DWORD mode = 0;
    const bool answers = ::GetConsoleMode(buffer, &mode);
    const QString error = LastError();
    ::CloseHandle(buffer);
    if (answers)
        return QString();
    // Wine's console host serves nothing when it cannot make its window.
    return QStringLiteral("the console's screen buffer does not answer (GetConsoleMode: %1); "
                          "under Wine the console needs a display")
        .arg(error);
}

// A line of the screen buffer, without the blanks after its characters.
QString ScreenLine(HANDLE buffer, SHORT row)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(buffer, &info))
        return QString();
    std::wstring cells(size_t(info.dwSize.X), L' ');
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(buffer, cells.data(), DWORD(cells.size()), COORD{0, row}, &read);
    QString line = QString::fromWCharArray(cells.data(), int(read));
    while (line.endsWith(QLatin1Char(' ')))
        line.chop(1);
    return line;
}

// The process's standard handles, given back to it when this ends.
class TStandardHandles
{
public:
    TStandardHandles() = default;
    ~TStandardHandles()
    {
        for (int n = 0; n < 3; ++n)
            ::SetStdHandle(Kinds[n], m_handles[n]);
    }
    TStandardHandles(const TStandardHandles&) = delete;
    TStandardHandles& operator=(const TStandardHandles&) = delete;

private:
    static constexpr DWORD Kinds[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    const HANDLE m_handles[3] = {::GetStdHandle(Kinds[0]), ::GetStdHandle(Kinds[1]),
                                 ::GetStdHandle(Kinds[2])};
};

QByteArray ReadToEnd(HANDLE handle)
{
    QByteArray bytes;
    char chunk[4096];
    DWORD read = 0;
    while (::ReadFile(handle, chunk, DWORD(sizeof chunk), &read, nullptr) && read > 0)
        bytes.append(chunk, qsizetype(read));
    return bytes;
}

} // namespace

class tst_ConsoleWin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void console_data();
    void console();
    void pipe();
    void file();

private:
    UINT m_codePage = 0;
    QString m_unusable;
};

void tst_ConsoleWin::initTestCase()
{
    // Under CTest (and Wine) the process may have no console: it gets one of its own. Wine
    // refuses AllocConsole to such a process until it has called FreeConsole.
    // The new console would take over the standard handles, and with them the test's report. It
    // ends with the process: Wine's FreeConsole ends the process with it.
    if (::GetConsoleOutputCP() == 0) {
        const TStandardHandles handles;
        ::FreeConsole();
        if (!::AllocConsole()) {
            m_unusable =
                QStringLiteral("no console could be had (AllocConsole: %1)").arg(LastError());
            return;
        }
    }
    m_codePage = ::GetConsoleOutputCP();
    m_unusable = ConsoleUnusable();
}

void tst_ConsoleWin::cleanupTestCase()
{
    if (m_codePage != 0)
        ::SetConsoleOutputCP(m_codePage);
}

void tst_ConsoleWin::console_data()
{
    QTest::addColumn<UINT>("codePage");
    // cmd.exe's own in Western Europe; the ANSI code page itself, which has "ü" but not "ť";
    // UTF-8.
    QTest::addRow("code page 850") << UINT(850);
    QTest::addRow("code page 1252") << UINT(1252);
    QTest::addRow("code page 65001") << UINT(CP_UTF8);
}

void tst_ConsoleWin::console()
{
    QFETCH(UINT, codePage);
    if (!m_unusable.isEmpty())
        QSKIP(qPrintable(m_unusable));
    if (!::SetConsoleOutputCP(codePage))
        QSKIP(qPrintable(QStringLiteral("the console takes no code page %1 (%2)")
                             .arg(codePage)
                             .arg(LastError())));
    const HANDLE buffer = NewScreenBuffer();
    std::FILE* stream = StreamOn(buffer);
    QVERIFY2(stream, qPrintable(LastError()));
    WriteLines(stream);
    const QStringList screen = {ScreenLine(buffer, 0), ScreenLine(buffer, 1)};
    std::fclose(stream);
    QCOMPARE(screen, (QStringList{Description, TableLine}));
}

void tst_ConsoleWin::pipe()
{
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    QVERIFY2(::CreatePipe(&readEnd, &writeEnd, nullptr, 0), qPrintable(LastError()));
    std::FILE* stream = StreamOn(writeEnd);
    QVERIFY(stream);
    WriteLines(stream);
    std::fclose(stream);
    const QByteArray bytes = ReadToEnd(readEnd);
    ::CloseHandle(readEnd);
    QCOMPARE(bytes, Utf8Lines);
}

void tst_ConsoleWin::file()
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("find.txt"));
    std::FILE* stream = _wfopen(reinterpret_cast<const wchar_t*>(path.utf16()), L"wb");
    QVERIFY(stream);
    WriteLines(stream);
    std::fclose(stream);
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), Utf8Lines);
}

QTEST_GUILESS_MAIN(tst_ConsoleWin)
#include "tst_console_win.moc"
