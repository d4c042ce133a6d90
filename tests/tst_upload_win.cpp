// The uploads of the main window of the Windows build against the device bed that the test run
// made outside this program (the Wine run does, in its namespace): firmware and web file land in
// the simulator's store as sent, and the device's restart after the web file is waited for.
#include "support/NetIsolation.h"
#include "support/RandomBytes.h"
#include "support/TOutsideBed.h"
#include "support/ui/PipelineEnds.h"
#include "support/ui/TFakeDialogs.h"
#include "ui/uMain.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QByteArray Stored(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// The memo's lines, the transfer's time left out: it differs from run to run.
QStringList InfoLines(const TfDovrel& window)
{
    QStringList lines = window.Info->toPlainText().split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = line.section(QStringLiteral(" in "), 0, 0);
    return lines;
}

} // namespace

class tst_UploadWin : public TWindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firmwareLands();
    void webFileLandsAfterRestart();

private:
    // The window with the bed's device in its address field and a file of size random bytes at
    // name in the program folder; the file's contents go to m_sent.
    void OpenWindow(const QString& name, int size);

    TOutsideBed m_bed;
    std::unique_ptr<QTemporaryDir> m_program;
    std::unique_ptr<QTemporaryDir> m_history;
    std::unique_ptr<TfDovrel> m_window;
    QByteArray m_sent;
};

void tst_UploadWin::init()
{
    m_program = std::make_unique<QTemporaryDir>();
    m_history = std::make_unique<QTemporaryDir>();
    StartWindowTest();
}

void tst_UploadWin::cleanup()
{
    m_window.reset();
    m_program.reset();
    m_history.reset();
    EndWindowTest();
}

void tst_UploadWin::OpenWindow(const QString& name, int size)
{
    m_sent = RandomBytes(size);
    const QString path = m_program->filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(m_sent) == size);
    m_window = std::make_unique<TfDovrel>(m_program->path() + QLatin1Char('/'),
                                          TApplicationFolders{.DataFolder = m_history->path()});
    m_window->EdtIP->setText(m_bed.UploadIP());
    // The device is back within seconds; the pause after its answer need not be the module's.
    m_window->UploadTimings.RestartSettleMs = 500;
    m_window->show();
}

void tst_UploadWin::firmwareLands()
{
    REQUIRE_OUTSIDE_BED(m_bed);
    REQUIRE_ISOLATED_NETWORK();
    const QString name = QDir::toNativeSeparators(QStringLiteral("fw dir/image.rom"));
    OpenWindow(name, 300 * 1024);
    m_window->EdtFWFile->setText(name);

    m_window->BtnUploadFWClick();
    QVERIFY(PipelineEnds(*m_window));

    QCOMPARE(InfoLines(*m_window),
             QStringList({"Transfer successful: 307200 bytes", "Process done.", "",
                          "Firmware upload successful."}));
    QVERIFY(Stored(m_bed.StoredFile(m_bed.UploadIP(), QStringLiteral("X5"))) == m_sent);
}

// The device falls silent after taking the web file and answers again: the wait sees both.
void tst_UploadWin::webFileLandsAfterRestart()
{
    REQUIRE_OUTSIDE_BED(m_bed);
    REQUIRE_ISOLATED_NETWORK();
    const QString name = QStringLiteral("site.cob");
    OpenWindow(name, 200 * 1024);
    m_window->EdtWebFile->setText(name);
    QStringList phases;
    QProgressBar* bar = m_window->PipelineProgress;
    connect(bar, &QProgressBar::valueChanged, m_window.get(), [&] {
        if (!bar->format().isEmpty() && (phases.isEmpty() || phases.last() != bar->format()))
            phases.append(bar->format());
    });

    m_window->BtnUploadWebClick();
    QVERIFY(PipelineEnds(*m_window));

    QCOMPARE(
        InfoLines(*m_window),
        QStringList({"Web upload...   \\" + name, "Device address: " + m_bed.UploadIP(),
                     "Transfer successful: 204800 bytes", "Process done.", "", "Device restart...",
                     "Device restart done.", "Web upload successful.", ""}));
    QVERIFY(Stored(m_bed.StoredFile(m_bed.UploadIP(), QStringLiteral("WEB1"))) == m_sent);
    QVERIFY2(phases.contains(QStringLiteral("Device restarting, attempt %v of %m")),
             qPrintable(phases.join(QStringLiteral(" | "))));
}

QTEST_MAIN(tst_UploadWin)
#include "tst_upload_win.moc"
