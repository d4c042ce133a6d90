#include "ui/uMain.h"

#include "pipeline/uWebBuild.h"
#include "settings/uApplicationSpecifical.h"
#include "settings/uSettingsFile.h"
#include "ui/uAbout.h"
#include "ui/uApplication.h"
#include "ui/uButtonKeys.h"
#include "ui/uDialogs.h"
#include "ui/uFormStyle.h"
#include "ui/uHistoryWindow.h"
#include "ui/uXFindDevice.h"
#include "ui/uXIPChange.h"
#include "util/uAppInfo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <memory>

namespace {

const QString PathsSection = QStringLiteral("PATHS");
const QString GlobalSection = QStringLiteral("Global");
const QString WebFileKey = QStringLiteral("WebFile");
const QString FWFileKey = QStringLiteral("FWFile");
const QString DinKey = QStringLiteral("DIN");
const QString BatKey = QStringLiteral("Bat");
const int MemoStartedMark = 1;

} // namespace

TfDovrel::TfDovrel(const QString& programFolder, const TApplicationFolders& folders,
                   QWidget* parent)
    : QMainWindow(parent), m_programFolder(programFolder), m_helpFolder(programFolder),
      m_historyFolder(folders.DataFolder), m_documentsFolder(folders.DocumentsFolder),
      m_settingsFile(folders.SettingsFile)
{

    setupUi(this);
    TGroupBoxStyle::Apply(*this);
    AlignLabelsWithBuddies(*this);
    PressFocusedButtonOnEnter(*this);
    move(320, 231);
    QFont createFont = BtnCreate->font();
    createFont.setPixelSize(13);
    BtnCreate->setFont(createFont);
    ConnectHandlers();
    ConnectPipelineHandlers();
    if (!m_historyFolder.isEmpty())
        m_history = std::make_unique<THistory>(m_historyFolder);
    MMHistory->setEnabled(m_history != nullptr);
    FormCreate();
}

TfDovrel::~TfDovrel()
{
    // An operation still running lets go of a box not yet shown and ends first.
    QCoreApplication::removePostedEvents(&m_reportContext);
    m_runner.StopAndWait();
    FormDestroy();
}

void TfDovrel::ConnectHandlers()
{
    connect(BtnSelectSource, &QPushButton::clicked, this, &TfDovrel::BtnSelectSourceClick);
    connect(BtnWebSource, &QPushButton::clicked, this, &TfDovrel::BtnWebSourceClick);
    connect(BtnBrowseFW, &QPushButton::clicked, this, &TfDovrel::BtnBrowseFWClick);
    connect(MMExit, &QAction::triggered, this, &TfDovrel::MMExitClick);
    connect(MMHistory, &QAction::triggered, this, &TfDovrel::MMHistoryClick);
    connect(MMHelpAbout, &QAction::triggered, this, &TfDovrel::MMHelpAboutClick);
    connect(MMHelpReadmeEN, &QAction::triggered, this, &TfDovrel::MMHelpReadmeENClick);
    connect(MMHelpReadmeCZ, &QAction::triggered, this, &TfDovrel::MMHelpReadmeCZClick);
    connect(BtnFindDevice, &QPushButton::clicked, this,
            ReportingErrors(this, &TfDovrel::BtnFindDeviceClick));
    // Leaving the field counts only when the focus goes to another control of this window.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (old == EdtFrom && now && now->window() == this)
            EdtFromExit();
    });
}

QString TfDovrel::SettingsPath() const
{
    return m_settingsFile.isEmpty() ? SettingsFilePath(m_programFolder) : m_settingsFile;
}

int TfDovrel::RGRewriteItemIndex() const
{
    return RGRewriteRewriteLast->isChecked() ? 1 : 0;
}

void TfDovrel::InfoAdd(const QString& line)
{
    // An empty document already shows one empty block; the first line, even an empty one, takes
    // it, and the mark tells "one empty line" from "no line" after a clear().
    QTextDocument* document = Info->document();
    const bool started =
        !document->isEmpty() || document->firstBlock().userState() == MemoStartedMark;
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    if (started)
        cursor.insertBlock();
    cursor.insertText(line);
    document->firstBlock().setUserState(MemoStartedMark);
    Info->verticalScrollBar()->setValue(Info->verticalScrollBar()->maximum());
}

void TfDovrel::FormCreate()
{
    setWindowTitle(AppInfo::MainCaption);
    FSourceFolder.clear();
    const TSettingsFile settings = TSettingsFile::Load(SettingsPath());
    if (settings.SectionPresent(PathsSection)) {
        EdtWebFile->setText(settings.ReadString(PathsSection, WebFileKey, QString()));
        EdtFWFile->setText(settings.ReadString(PathsSection, FWFileKey, QString()));
        FSourceFolder = settings.ReadString(PathsSection, DinKey, QStringLiteral("D:/"));
    }
    if (settings.SectionPresent(GlobalSection))
        ChBBakDel->setChecked(settings.ReadInteger(GlobalSection, BatKey, 1) != 0);
    EdtFrom->setText(FSourceFolder);
    HideFirmwareRow();
    ShortenWindow();
}

void TfDovrel::HideFirmwareRow()
{
    // The firmware upload stays built in, but the operator never reaches it.
    for (QWidget* control :
         {static_cast<QWidget*>(LabFWFile), static_cast<QWidget*>(EdtFWFile),
          static_cast<QWidget*>(BtnBrowseFW), static_cast<QWidget*>(BtnUploadFW)})
        control->setVisible(false);
}

void TfDovrel::ShortenWindow()
{
    BtnUploadWeb->move(496, BtnUploadWeb->y());
    GBFiles->resize(GBFiles->width(), 123);
    Info->move(Info->x(), 131);
    RGRewrite->move(RGRewrite->x(), 130);
    GBBakFiles->move(GBBakFiles->x(), 178);
    BtnCreate->move(BtnCreate->x(), 229);
    GBUpload->move(GBUpload->x(), 258);
    // The form's outer height less 30; Qt counts it without the title bar and borders, so the
    // area below the menu bar holds the lowest control (the "Upload" group, to 315). The controls
    // keep their places, so a smaller window would cut them off and a larger one gain nothing.
    setFixedSize(width(), 365);
}

void TfDovrel::FormDestroy()
{
    TSettingsFile settings = TSettingsFile::Load(SettingsPath());
    settings.WriteString(PathsSection, WebFileKey, EdtWebFile->text());
    settings.WriteString(PathsSection, FWFileKey, EdtFWFile->text());
    settings.WriteString(PathsSection, DinKey, FSourceFolder);
    settings.WriteString(GlobalSection, BatKey,
                         ChBBakDel->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    QString reason;
    if (!settings.Save(SettingsPath(), &reason)) {
        Dialogs().Error(QStringLiteral("The settings could not be saved to %1.\r\n%2")
                            .arg(QDir::toNativeSeparators(SettingsPath()), reason));
    }
}

void TfDovrel::EdtFromExit()
{
    FSourceFolder = EdtFrom->text();
}

void TfDovrel::BtnSelectSourceClick()
{
    if (FSourceFolder.isEmpty())
        FSourceFolder = QDir::toNativeSeparators(m_programFolder);
    const std::optional<QString> chosen = Dialogs().ChooseFolder(FSourceFolder);
    if (!chosen)
        return;
    FSourceFolder = QDir::toNativeSeparators(*chosen);
    EdtFrom->setText(FSourceFolder);
}

std::optional<QString> TfDovrel::RunOpenDialog(const QString& caption)
{
    return Dialogs().OpenFile(caption, OpenDialog1.Filter, OpenDialog1.InitialDir);
}

void TfDovrel::BtnWebSourceClick()
{
    OpenDialog1.Filter = QStringLiteral("web files (*.cob)|*.cob");
    OpenDialog1.InitialDir = WebFilesFolder(m_programFolder, EdtWebFile->text());
    const std::optional<QString> chosen = RunOpenDialog(QStringLiteral("Web file"));
    if (!chosen)
        return;
    // The field holds a file of the program folder relative to it, and any other by its whole
    // path, as the upload reads it.
    const QString relative = RelativeToProgramFolder(m_programFolder, *chosen);
    EdtWebFile->setText(relative.isEmpty() ? QDir::toNativeSeparators(*chosen) : relative);
}

void TfDovrel::BtnBrowseFWClick()
{
    OpenDialog1.InitialDir =
        EdtFWFile->text().isEmpty()
            ? QDir::rootPath()
            : QFileInfo(QDir::fromNativeSeparators(EdtFWFile->text())).path() + QLatin1Char('/');
    const std::optional<QString> chosen = RunOpenDialog(QStringLiteral("Firmware file"));
    if (chosen)
        EdtFWFile->setText(QDir::toNativeSeparators(*chosen));
}

void TfDovrel::MMExitClick()
{
    close();
}

void TfDovrel::MMHistoryClick()
{
    TfHistory history(m_historyFolder, this);
    history.exec();
}

void TfDovrel::Remember(const TOperationRecord& record)
{
    if (!m_history)
        return;
    if (const std::optional<QString> warning = m_history->Append(record))
        InfoAdd(*warning);
}

void TfDovrel::MMHelpAboutClick()
{
    ShowAbout(AppInfo::Title, AppInfo::Version);
}

void TfDovrel::MMHelpReadmeENClick()
{
    OpenHelpFile(QStringLiteral("dvlen.htm"));
}

void TfDovrel::MMHelpReadmeCZClick()
{
    OpenHelpFile(QStringLiteral("dvlcz.htm"));
}

void TfDovrel::SetHelpFolder(const QString& folder)
{
    m_helpFolder = folder;
}

void TfDovrel::OpenHelpFile(const QString& fileName)
{
    const QString path = m_helpFolder + fileName;
    if (Dialogs().OpenDocument(path))
        return;
    InfoAdd(QString());
    InfoAdd(QStringLiteral("External application start up error."));
    InfoAdd(QStringLiteral("You can open file ") + QDir::toNativeSeparators(path) +
            QStringLiteral(" manualy."));
    InfoAdd(QString());
}

void TfDovrel::ConnectPipelineHandlers()
{
    connect(BtnCreate, &QPushButton::clicked, this,
            ReportingErrors(this, &TfDovrel::BtnCreateClick));
    connect(BtnUploadWeb, &QPushButton::clicked, this,
            ReportingErrors(this, &TfDovrel::BtnUploadWebClick));
    connect(BtnUploadFW, &QPushButton::clicked, this,
            ReportingErrors(this, &TfDovrel::BtnUploadFWClick));
}

void TfDovrel::closeEvent(QCloseEvent* event)
{
    if (m_state == TPipelineState::Running && StopConfirmed()) {
        // The operation runs on while the question is open, and may have ended meanwhile.
        if (m_state == TPipelineState::Running) {
            m_state = TPipelineState::Stopping;
            m_runner.StopAll();
        }
    }
    // A running operation stops at its next step and closes the window once it has ended.
    if (m_state != TPipelineState::Idle) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool TfDovrel::StopConfirmed()
{
    if (m_closeUnasked)
        return true;
    return Dialogs().Question(QStringLiteral("Exit"),
                              m_stopQuestion + QStringLiteral("\r\n\r\nExit anyway?"));
}

void TfDovrel::CloseWithoutQuestion()
{
    m_closeUnasked = true;
    close();
}

void TfDovrel::StartOperation(QPushButton* starter, const QString& stopQuestion,
                              const TOperationWork& work)
{
    if (m_state != TPipelineState::Idle)
        return;
    m_state = TPipelineState::Running;
    m_stopQuestion = stopQuestion;
    SetPipelineRunning(true);
    const auto stop = std::make_shared<std::atomic_bool>(false);
    TPipelineReport report = PipelineReport();
    report.StopRequested = [stop] { return bool(*stop); };
    report = OnThreadOf(&m_reportContext, report);
    const TEnd end = [this, starter](const std::function<void()>& present) {
        QMetaObject::invokeMethod(
            this,
            [this, starter, present] {
                present();
                SetPipelineRunning(false);
                // Back to the button, unless the operator has put the focus somewhere else.
                if (!focusWidget() || focusWidget() == Info)
                    starter->setFocus();
                const bool closing = m_state == TPipelineState::Stopping;
                m_state = TPipelineState::Idle;
                emit PipelineEnded();
                if (closing)
                    close();
            },
            Qt::QueuedConnection);
    };
    m_runner.Submit({[work, report, end] { work(report, end); }, {}, [stop] { *stop = true; }});
}

void TfDovrel::SetPipelineRunning(bool running)
{
    // The focus goes before the control that holds it is disabled, or Qt would hand it on to the
    // next field, where the operator's next keystroke would land.
    if (running)
        Info->setFocus();
    // One pipeline operation at a time, and no window opened or device traffic started beside it.
    for (QWidget* control :
         {static_cast<QWidget*>(BtnCreate), static_cast<QWidget*>(BtnUploadWeb),
          static_cast<QWidget*>(BtnUploadFW), static_cast<QWidget*>(BtnFindDevice),
          static_cast<QWidget*>(BtnSelectSource), static_cast<QWidget*>(BtnWebSource),
          static_cast<QWidget*>(BtnBrowseFW)})
        control->setEnabled(!running);
    for (QAction* item : {MMHelpReadmeEN, MMHelpReadmeCZ, MMHelpAbout})
        item->setEnabled(!running);
    ShowProgress(0, 0, QString());
    PipelineProgress->setVisible(running);
}

void TfDovrel::ShowProgress(qint64 value, qint64 maximum, const QString& format)
{
    // One picture per report: the bar repaints at once on a new value, which would show the new
    // number in the old phase's text.
    PipelineProgress->setUpdatesEnabled(false);
    PipelineProgress->setFormat(format);
    // QProgressBar counts in int; a file for TFTP stays far below that.
    PipelineProgress->setRange(0, int(maximum));
    PipelineProgress->setValue(int(value));
    PipelineProgress->setUpdatesEnabled(true);
}

TPipelineReport TfDovrel::PipelineReport()
{
    TPipelineReport report;
    report.Line = [this](const QString& line) { InfoAdd(line); };
    report.Clear = [this] { Info->clear(); };
    report.Progress = [this](qint64 value, qint64 maximum, const QString& format) {
        ShowProgress(value, maximum, format);
    };
    report.ErrorBox = [](const QString& text) { Dialogs().Error(text); };
    return report;
}

void TfDovrel::BtnCreateClick()
{
    TWebBuildRequest request;
    request.SourceFolder = FSourceFolder;
    request.BakFolder = EdtFrom->text();
    request.DeleteBak = ChBBakDel->isChecked();
    request.RewriteLast = RGRewriteItemIndex() == 1;
    StartOperation(
        BtnCreate,
        QStringLiteral("A web file build is running.\r\nStopping it ends the converter, and no "
                       "new web file is made."),
        [this, request, timings = WebBuildTimings](const TPipelineReport& report, const TEnd& end) {
            const TWebBuildResult result =
                TWebBuildJob(m_programFolder, timings, report).Run(request);
            end([this, result] {
                if (!result.WebFile.isEmpty())
                    EdtWebFile->setText(result.WebFile);
                Remember(result.Record);
                if (result.Status == TWebBuildStatus::Error)
                    Dialogs().Error(result.Message);
            });
        });
}

void TfDovrel::StartUpload(QPushButton* starter, const QString& stopQuestion,
                           const TUploadRequest& request)
{
    StartOperation(
        starter, stopQuestion,
        [this, request, timings = UploadTimings](const TPipelineReport& report, const TEnd& end) {
            TUploadJob job(m_programFolder, timings, report);
            const TUploadResult result = job.Run(request);
            end([this, result] {
                if (result.Status == TUploadStatus::Error ||
                    result.Status == TUploadStatus::Refused)
                    Dialogs().Error(result.Message);
                if (result.Record)
                    Remember(*result.Record);
            });
        });
}

void TfDovrel::BtnUploadWebClick()
{
    // Read once: the transfer and the restart wait go to this device, whatever is typed meanwhile.
    const QString ip = EdtIP->text();
    StartUpload(BtnUploadWeb,
                QStringLiteral("A web upload to %1 is running.\r\nStopping it breaks off a "
                               "transfer still under way, which can leave the device without a "
                               "whole web file, and gives up the wait for the device's restart.")
                    .arg(ip),
                {TUploadKind::Web, ip, EdtWebFile->text(), QString()});
}

void TfDovrel::BtnUploadFWClick()
{
    const QString ip = EdtIP->text();
    StartUpload(BtnUploadFW,
                QStringLiteral("A firmware upload to %1 is running.\r\nStopping it breaks off "
                               "the transfer, which can leave the device without a whole firmware "
                               "image.")
                    .arg(ip),
                {TUploadKind::Firmware, ip, EdtFWFile->text(), QString()});
}

void TfDovrel::BtnFindDeviceClick()
{
    // Creating the window runs the search; it is released on every way out.
    auto findDevice = std::make_unique<TfFindDevice>(SettingsPath(), m_documentsFolder, this);
    FFindDevice = findDevice.get();
    const auto forget = qScopeGuard([this] { FFindDevice = nullptr; });
    const int result = FFindDevice->exec();
    QString ip = FFindDevice->SelectedIP;
    QString mac = FFindDevice->SelectedMAC;
    int changeResult = 0;
    std::optional<TAddressMove> moved;
    switch (result) {
    case TfFindDevice::ResultConnect:
        EdtIP->setText(ip);
        break;
    case TfFindDevice::ResultNotFound:
        ChangeIPByMAC(ip, mac, changeResult, this, &moved, m_history.get());
        break;
    case TfFindDevice::ResultChangeIP:
        ChangeDeviceIP(ip, mac, changeResult, this, &moved, m_history.get(),
                       !FFindDevice->SelectedByAddress);
        break;
    default:
        break;
    }
    // The IP field keeps what the operator had in it; the memo records where the device went.
    if (moved)
        InfoAdd(AddressMoveText(*moved));
}
