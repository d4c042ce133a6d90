#include "settings/uApplicationSpecifical.h"
#include "support/NetIsolation.h"
#include "support/ui/PipelineEnds.h"
#include "support/ui/TFakeDialogs.h"
#include "ui/uAbout.h"
#include "ui/uMain.h"
#include "ui/uXFindDevice.h"
#include "ui/uXIPChange.h"
#include "util/uDemoNetwork.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// What a help page claims that the program can be held to: the captions it names in bold or
// italics, and the names it gives as code (files, settings, commands).
struct THelpClaims
{
    QSet<QString> Captions;
    QSet<QString> Codes;
};

QSet<QString> Tagged(const QString& page, const QString& tag)
{
    QSet<QString> items;
    const QRegularExpression element(QStringLiteral("<%1>(.*?)</%1>").arg(tag),
                                     QRegularExpression::DotMatchesEverythingOption);
    for (const QRegularExpressionMatch& match : element.globalMatch(page))
        items.insert(match.captured(1).simplified());
    return items;
}

THelpClaims ClaimsOf(const QString& fileName)
{
    QFile file(QFileInfo(QStringLiteral(DOVREL_PROGRAM)).dir().filePath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString page = QString::fromUtf8(file.readAll());
    return {Tagged(page, QStringLiteral("b")) + Tagged(page, QStringLiteral("i")),
            Tagged(page, QStringLiteral("code"))};
}

// A control's caption as the operator reads it: no accelerator mark, no colon after a label.
QString Caption(QString text)
{
    text.remove(QLatin1Char('&'));
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.simplified();
}

void AddCaptions(const QWidget& window, QSet<QString>& captions)
{
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>())
        captions.insert(Caption(button->text()));
    for (const QLabel* label : window.findChildren<QLabel*>())
        captions.insert(Caption(label->text()));
    for (const QGroupBox* box : window.findChildren<QGroupBox*>())
        captions.insert(Caption(box->title()));
    for (const QAction* action : window.findChildren<QAction*>())
        captions.insert(Caption(action->text()));
}

// The sections and keys of a settings file's text.
void AddSettingsNames(const QString& text, QSet<QString>& sections, QSet<QString>& keys)
{
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']')))
            sections.insert(trimmed.mid(1, trimmed.size() - 2));
        else if (trimmed.contains(QLatin1Char('=')))
            keys.insert(trimmed.section(QLatin1Char('='), 0, 0));
    }
}

// The help of the command line, or of one of its commands; empty when it is refused.
QString CliHelp(const QString& command)
{
    QProcess cli;
    cli.start(QStringLiteral(DOVREL_CLI), command.isEmpty()
                                              ? QStringList{QStringLiteral("--help")}
                                              : QStringList{command, QStringLiteral("--help")});
    if (!cli.waitForFinished(20000) || cli.exitStatus() != QProcess::NormalExit ||
        cli.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(cli.readAllStandardOutput());
}

bool NamesOption(const QString& help, const QString& option)
{
    return help.contains(QRegularExpression(
        QStringLiteral("(^|[\\s,])") + QRegularExpression::escape(option) + QStringLiteral("\\b")));
}

} // namespace

class tst_HelpPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void bothPagesClaimTheSame();
    void captionsAreTheWindows_data();
    void captionsAreTheWindows();
    void namesAreTheProgram_data();
    void namesAreTheProgram();

private:
    // What the program itself shows and writes, gathered once by running its windows.
    QSet<QString> m_captions;
    QSet<QString> m_sections;
    QSet<QString> m_keys;
    // Names the program uses: its files, and the words of its own messages.
    QSet<QString> m_names;
    // The command line's help, by command; the program's own under an empty name.
    QHash<QString, QString> m_cliHelp;
    QTemporaryDir m_programFolder;
};

void tst_HelpPages::initTestCase()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(m_programFolder.isValid());
    const QString folder = m_programFolder.path() + QLatin1Char('/');
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray());
    TFakeDialogs dialogs;
    {
        TfDovrel window(folder);
        AddCaptions(window, m_captions);
        // The converter that is nowhere: the memo names the setting that names another one.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("pages")));
        window.EdtFrom->setText(folder + QStringLiteral("pages"));
        window.EdtFromExit();
        window.BtnCreateClick();
        QVERIFY(PipelineEnds(window));
        const QString memo = window.Info->toPlainText();
        for (const QRegularExpressionMatch& match :
             QRegularExpression(QStringLiteral("\\[(\\w+)\\]")).globalMatch(memo))
            m_sections.insert(match.captured(1));
        for (const QRegularExpressionMatch& match :
             QRegularExpression(QStringLiteral("(\\w+)=")).globalMatch(memo))
            m_keys.insert(match.captured(1));
        for (const QString& word : memo.split(QRegularExpression(QStringLiteral("[\\s\"(),;]+"))))
            m_names.insert(word);
        // Where "..." looks for the web files, once a build has made their folder.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("cob")));
        dialogs.ExpectFile(std::nullopt);
        window.BtnWebSourceClick();
        m_names.insert(QFileInfo(dialogs.Shown().last().Text).fileName());
    }
    {
        TfFindDevice findDevice(SettingsFilePath(folder), folder);
        AddCaptions(findDevice, m_captions);
        findDevice.resize(findDevice.size() + QSize(100, 100));
    }
    {
        const TfChangeIP changeIP;
        AddCaptions(changeIP, m_captions);
        const TfAbout about;
        AddCaptions(about, m_captions);
    }
    qputenv("PATH", path);
    QVERIFY(dialogs.AllShown());
    QFile settings(SettingsFilePath(folder));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    m_names.insert(QFileInfo(settings).fileName());
    AddSettingsNames(QString::fromUtf8(settings.readAll()), m_sections, m_keys);
    m_cliHelp.insert(QString(), CliHelp(QString()));
    const QString programHelp = m_cliHelp.value(QString());
    for (const QString& line : programHelp.section(QStringLiteral("Commands:"), 1).split('\n')) {
        const QString command = line.simplified().section(QLatin1Char(' '), 0, 0);
        if (!command.isEmpty() && !command.startsWith(QLatin1Char('"')))
            m_cliHelp.insert(command, CliHelp(command));
    }
    QVERIFY(m_cliHelp.size() > 1);
    const QDir programDir = QFileInfo(QStringLiteral(DOVREL_PROGRAM)).dir();
    for (const QFileInfo& shipped : programDir.entryInfoList(QDir::Files))
        m_names.insert(shipped.completeBaseName().startsWith(QLatin1String("dovrel"))
                           ? shipped.completeBaseName()
                           : shipped.fileName());
}

void tst_HelpPages::cleanup()
{
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

// The Czech page names the same controls, files, settings and commands as the English one.
void tst_HelpPages::bothPagesClaimTheSame()
{
    const THelpClaims english = ClaimsOf(QStringLiteral("dvlen.htm"));
    const THelpClaims czech = ClaimsOf(QStringLiteral("dvlcz.htm"));
    QVERIFY(!english.Captions.isEmpty() && !english.Codes.isEmpty());
    QCOMPARE(czech.Captions, english.Captions);
    QCOMPARE(czech.Codes, english.Codes);
}

void tst_HelpPages::captionsAreTheWindows_data()
{
    QTest::addColumn<QString>("page");
    QTest::addRow("English") << "dvlen.htm";
    QTest::addRow("Czech") << "dvlcz.htm";
}

// Every button, menu item, label or option the page names is one that a window shows.
void tst_HelpPages::captionsAreTheWindows()
{
    QFETCH(QString, page);
    QStringList missing;
    for (const QString& caption : ClaimsOf(page).Captions) {
        if (!m_captions.contains(Caption(caption)))
            missing.append(caption);
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(" | "))));
}

void tst_HelpPages::namesAreTheProgram_data()
{
    captionsAreTheWindows_data();
}

// Files, settings and command lines as the program has them: a section or key that it writes or
// names, a file it ships or uses, a command line whose command and options it takes.
void tst_HelpPages::namesAreTheProgram()
{
    QFETCH(QString, page);
    QStringList wrong;
    for (const QString& code : ClaimsOf(page).Codes) {
        const QStringList words = code.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool known = false;
        if (code.startsWith(QLatin1Char('[')) && code.endsWith(QLatin1Char(']'))) {
            known = m_sections.contains(code.mid(1, code.size() - 2));
        } else if (code.contains(QLatin1Char('='))) {
            known = m_keys.contains(code.section(QLatin1Char('='), 0, 0));
        } else if (words.first() == QLatin1String("dovrel") && words.size() > 1) {
            known = words.mid(1) == QStringList{Demo::Option};
        } else if (words.first() == QLatin1String("dovrel-cli") && words.size() > 1) {
            const QString command =
                words.at(1).startsWith(QLatin1Char('-')) ? QString() : words.at(1);
            const QString help = m_cliHelp.value(command);
            known = !help.isEmpty();
            for (const QString& word : words) {
                if (word.startsWith(QLatin1String("--")))
                    known = known && NamesOption(help, word);
            }
        } else if (code.startsWith(QLatin1String("--"))) {
            // An option named alone belongs to one of the commands.
            known = std::any_of(m_cliHelp.cbegin(), m_cliHelp.cend(),
                                [&code](const QString& help) { return NamesOption(help, code); });
        } else {
            known = words.size() == 1 && m_names.contains(code);
        }
        if (!known)
            wrong.append(code);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(" | "))));
}

QTEST_MAIN(tst_HelpPages)
#include "tst_helppages.moc"
