#include "pipeline/uCommandRunner.h"

#include "support/ProcessAlive.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <memory>

class tst_CommandRunner : public QObject
{
    Q_OBJECT

private slots:
    void linesSplit_data();
    void linesSplit();
    void exitJudged_data();
    void exitJudged();
    void outputReadableWhileRunning();
    void stopTerminatesBeforeReturning();
    void failedStartGivesNoTermination();
    void releaseLeavesProgramRunning();
    void argumentsPassWithoutShell();
    void restartClearsOutput_data();
    void restartClearsOutput();
    void tftpFailureAtStartTerminates();
    void tftpStopReportsBeforeReturning();
    void tftpReleasedGoesOnAlone();

private:
    // The actions become the helper program's arguments, one string each. The runner is returned
    // unstarted, so a test can attach its spy before anything can be reported.
    static std::unique_ptr<TProcessRunner> Helper(const QStringList& actions,
                                                  const QString& folder = QDir::tempPath())
    {
        return std::make_unique<TProcessRunner>(QStringLiteral(TEST_PROCESS_OUTPUT), actions,
                                                folder);
    }
};

// The doubled backslashes mean that the helper receives a backslash and a letter, not a real line
// break, in its argument.
void tst_CommandRunner::linesSplit_data()
{
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("lines");
    QTest::addRow("LF") << QStringList{"out:a\\nb\\n"} << QStringList{"a", "b"};
    QTest::addRow("CR") << QStringList{"out:a\\rb\\r"} << QStringList{"a", "b"};
    QTest::addRow("CR LF is one break")
        << QStringList{"out:a\\r\\nb\\r\\n"} << QStringList{"a", "b"};
    // The CR already ends line "a", so an LF that opens the next piece of output belongs to the
    // same break. Taken on its own it would give "a", "", "b". The sleep keeps the two writes
    // apart.
    QTest::addRow("CR LF split between writes")
        << QStringList{"out:a\\r", "sleep:100", "out:\\nb\\n"} << QStringList{"a", "b"};
    QTest::addRow("LF CR is two breaks")
        << QStringList{"out:a\\n\\rb\\n"} << QStringList{"a", "", "b"};
    QTest::addRow("empty lines kept")
        << QStringList{"out:a\\n\\n\\nb\\n"} << QStringList{"a", "", "", "b"};
    QTest::addRow("unterminated last line added at the end")
        << QStringList{"out:a\\nlast"} << QStringList{"a", "last"};
    QTest::addRow("standard error in the same capture")
        << QStringList{"out:to out\\n", "err:to err\\n", "out:again\\n"}
        << QStringList{"to out", "to err", "again"};
    // No output has to give an empty list, not a list holding one empty string.
    QTest::addRow("nothing printed") << QStringList{"exit:0"} << QStringList{};
}

void tst_CommandRunner::linesSplit()
{
    QFETCH(QStringList, actions);
    QFETCH(QStringList, lines);
    const auto runner = Helper(actions);
    QSignalSpy terminated(runner.get(), &TCommandRunner::OnTerminated);
    runner->Start();
    QVERIFY(terminated.wait());
    QCOMPARE(runner->CapturedLines(), lines);
    // The joined text uses LF whatever break the program wrote, and closes the last line too:
    // "a\nlast" is read back as "a\nlast\n".
    QCOMPARE(runner->CapturedOutput(), lines.isEmpty() ? QString() : lines.join('\n') + '\n');
}

void tst_CommandRunner::exitJudged_data()
{
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("succeeded");
    QTest::addRow("exit code 0 succeeds") << QStringList{"exit:0"} << 0 << true;
    QTest::addRow("exit code 3 fails") << QStringList{"exit:3"} << 3 << false;
}

void tst_CommandRunner::exitJudged()
{
    QFETCH(QStringList, actions);
    QFETCH(int, exitCode);
    QFETCH(bool, succeeded);
    const auto runner = Helper(actions);
    QThread* handledOn = nullptr;
    TCommandRunner* sender = nullptr;
    connect(runner.get(), &TCommandRunner::OnTerminated, this, [&](TCommandRunner* from) {
        handledOn = QThread::currentThread();
        sender = from;
    });
    QSignalSpy terminated(runner.get(), &TCommandRunner::OnTerminated);
    runner->Start();
    QVERIFY(terminated.wait());
    QCOMPARE(sender, runner.get());
    QCOMPARE(handledOn, QThread::currentThread());
    QCOMPARE(runner->ExitCode(), exitCode);
    QCOMPARE(runner->Succeeded(), succeeded);
    QVERIFY(!runner->IsRunning());
    // Leaves time for a second, wrong report of the same ending to show up before the count is
    // checked.
    QTest::qWait(100);
    QCOMPARE(terminated.count(), 1);
}

void tst_CommandRunner::outputReadableWhileRunning()
{
    const auto runner = Helper({"out:first\\n", "out:partial", "sleep:10000"});
    runner->Start();
    // "partial" has no line break yet, so it is held back while the program runs. Only the end of
    // the run, here through Stop, turns it into a line.
    QTRY_COMPARE(runner->CapturedLines(), QStringList{"first"});
    QVERIFY(runner->IsRunning());
    runner->Stop();
    QCOMPARE(runner->CapturedLines(), QStringList({"first", "partial"}));
}

void tst_CommandRunner::stopTerminatesBeforeReturning()
{
    const auto runner = Helper({"sleep:10000"});
    QSignalSpy terminated(runner.get(), &TCommandRunner::OnTerminated);
    runner->Start();
    QTRY_VERIFY(runner->IsRunning());
    runner->Stop();
    // No event loop runs between Stop and this check, so the signal must have been emitted inside
    // Stop. The wait further down shows that the killed process does not report its end again.
    QCOMPARE(terminated.count(), 1);
    QVERIFY(runner->Terminated());
    QVERIFY(!runner->Succeeded());
    QTest::qWait(100);
    QCOMPARE(terminated.count(), 1);
}

void tst_CommandRunner::failedStartGivesNoTermination()
{
    TProcessRunner runner(QDir::tempPath() + QStringLiteral("/no such program"), {},
                          QDir::tempPath());
    QSignalSpy terminated(&runner, &TCommandRunner::OnTerminated);
    runner.Start();
    // The failure is polled for, since it need not be known when Start returns. A program that
    // never ran has no termination to report, not even when Stop is called afterwards.
    QTRY_VERIFY(runner.StartFailed());
    QVERIFY(!runner.StartError().isEmpty());
    QTest::qWait(100);
    QCOMPARE(terminated.count(), 0);
    runner.Stop();
    QCOMPARE(terminated.count(), 0);
}

void tst_CommandRunner::releaseLeavesProgramRunning()
{
    QTemporaryDir dir;
    const QString mark = dir.filePath(QStringLiteral("still running"));
    auto runner = Helper({"out:lots\\nof\\noutput\\n", "sleep:300", "touch:" + mark});
    bool terminated = false;
    connect(runner.get(), &TCommandRunner::OnTerminated, this, [&] { terminated = true; });
    runner->Start();
    // Output proves that the helper is up before the runner is destroyed. The helper then still
    // has its sleep ahead, and the marker file can appear only if it outlives the runner.
    QTRY_VERIFY(!runner->CapturedLines().isEmpty());
    runner.reset();
    QTRY_VERIFY(QFileInfo::exists(mark));
    QTest::qWait(100);
    QVERIFY(!terminated);
}

void tst_CommandRunner::argumentsPassWithoutShell()
{
    QTemporaryDir folder;
    // A shell would split, expand or act on these strings. They must reach the program unchanged,
    // one argument each.
    const QStringList tricky{"a b", "$HOME", "x;echo y", "|", "\"quoted\"", "*"};
    const auto runner = Helper(QStringList{"cwd", "args"} + tricky, folder.path());
    QSignalSpy terminated(runner.get(), &TCommandRunner::OnTerminated);
    runner->Start();
    QVERIFY(terminated.wait());
    const QStringList lines = runner->CapturedLines();
    // Both sides are made canonical because the temporary folder may be reached through a symbolic
    // link. value(0) gives an empty string if nothing was captured, so the test fails instead of
    // asserting.
    QCOMPARE(QFileInfo(lines.value(0)).canonicalFilePath(),
             QFileInfo(folder.path()).canonicalFilePath());
    // The helper prints its whole argument list, so its own two action words come first.
    QCOMPARE(lines.mid(1), QStringList({"cwd", "args"}) + tricky);
}

void tst_CommandRunner::restartClearsOutput_data()
{
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<bool>("stopFirst");
    QTest::addRow("after the program ended") << QStringList{"out:once\\n"} << false;
    // As after a time-out: the stopped program must be gone, or the start finds it running.
    QTest::addRow("at once after a stop") << QStringList{"out:once\\n", "sleep:10000"} << true;
}

void tst_CommandRunner::restartClearsOutput()
{
    QFETCH(QStringList, actions);
    QFETCH(bool, stopFirst);
    const auto runner = Helper(actions);
    QSignalSpy terminated(runner.get(), &TCommandRunner::OnTerminated);
    runner->Start();
    QTRY_COMPARE(runner->CapturedLines(), QStringList{"once"});
    if (stopFirst)
        runner->Stop();
    else
        QTRY_COMPARE(terminated.count(), 1);
    runner->Start();
    // Checked before the event loop runs again, so Start itself must have dropped the old lines.
    // Otherwise the later comparison would meet "once" twice.
    QVERIFY(runner->CapturedLines().isEmpty());
    QVERIFY2(runner->IsRunning(), qPrintable(runner->StartError()));
    QTRY_COMPARE(runner->CapturedLines(), QStringList{"once"});
    runner->Stop();
    // One signal per run, whether the second run was ended by Stop or had already finished by
    // itself.
    QTRY_COMPARE(terminated.count(), 2);
}

void tst_CommandRunner::tftpFailureAtStartTerminates()
{
    QTemporaryDir dir;
    TTftpRunner runner(QStringLiteral("127.0.0.1"), dir.filePath(QStringLiteral("missing.cob")),
                       QStringLiteral("WEB1"));
    QSignalSpy terminated(&runner, &TCommandRunner::OnTerminated);
    runner.Start();
    // The missing file must not be reported from within Start; the signal follows once the event
    // loop runs. Unlike a program that cannot be started, a failed transfer does count as
    // terminated, with one line of output.
    QCOMPARE(terminated.count(), 0);
    QVERIFY(terminated.wait());
    QVERIFY(!runner.Succeeded());
    QCOMPARE(runner.CapturedLines().size(), 1);
}

namespace {

// A file to send, and a server on loopback that takes the write request and says nothing, so
// the transfer waits on its worker.
struct TSilentServer
{
    TSilentServer()
    {
        QFile out(File);
        if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray(2000, 'x')) != 2000 ||
            !Socket.bind(QHostAddress::LocalHost, 0))
            qFatal("cannot set up the silent server");
    }
    std::unique_ptr<TTftpRunner> Runner() const
    {
        return std::make_unique<TTftpRunner>(QStringLiteral("127.0.0.1"), File,
                                             QStringLiteral("WEB1"), Socket.localPort());
    }
    // The next datagram the client sent; an invalid one when none came. The transfer runs on this
    // thread's events, which go on meanwhile.
    QNetworkDatagram Next()
    {
        return QTest::qWaitFor([this] { return Socket.hasPendingDatagrams(); }, 5000)
                   ? Socket.receiveDatagram()
                   : QNetworkDatagram();
    }

    // The order matters: File is built from Dir, and the constructor body needs both. The folder
    // is deleted with the server, so the server should outlive the transfer.
    QTemporaryDir Dir;
    const QString File = Dir.filePath(QStringLiteral("site.cob"));
    QUdpSocket Socket;
};

} // namespace

void tst_CommandRunner::tftpStopReportsBeforeReturning()
{
    TSilentServer server;
    const std::unique_ptr<TTftpRunner> runner = server.Runner();
    QSignalSpy terminated(runner.get(), &TCommandRunner::OnTerminated);
    runner->Start();
    // Waiting for the write request makes sure that Stop interrupts a transfer already under way.
    QVERIFY(server.Next().isValid());
    runner->Stop();
    QCOMPARE(terminated.count(), 1);
    QCOMPARE(runner->CapturedLines(), QStringList{"Transfer aborted."});
    QVERIFY(!runner->Succeeded());
    // The peer is told.
    QCOMPARE(server.Next().data().left(2), QByteArray("\0\5", 2));
}

void tst_CommandRunner::tftpReleasedGoesOnAlone()
{
    TSilentServer server;
    const int threadsBefore = ThreadCount();
    std::unique_ptr<TTftpRunner> runner = server.Runner();
    bool terminated = false;
    connect(runner.get(), &TCommandRunner::OnTerminated, this, [&] { terminated = true; });
    runner->Start();
    const QNetworkDatagram request = server.Next();
    QVERIFY(request.isValid());
    runner.reset();
    // The transfer is still there, on this thread: the server's acknowledgement gets the first
    // block, and its refusal ends the transfer without a word to the released runner.
    server.Socket.writeDatagram(QByteArray("\0\4\0\0", 4), request.senderAddress(),
                                quint16(request.senderPort()));
    const QNetworkDatagram block = server.Next();
    QCOMPARE(block.data().left(4), QByteArray("\0\3\0\1", 4));
    server.Socket.writeDatagram(QByteArray("\0\5\0\3Disk full\0", 14), block.senderAddress(),
                                quint16(block.senderPort()));
    QTest::qWait(100);
    QVERIFY(!terminated);
    QCOMPARE(ThreadCount(), threadsBefore);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_CommandRunner)
#include "tst_commandrunner.moc"
