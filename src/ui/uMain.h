#pragma once

#include "pipeline/uUploadJob.h"
#include "pipeline/uWebBuildJob.h"
#include "settings/uApplicationFolders.h"
#include "settings/uHistory.h"
#include "ui_uMain.h"
#include "util/uJobRunner.h"

#include <QMainWindow>

#include <memory>

class TfFindDevice;

// The main window: the pipeline's paths and options, the memo Info and the device address.
class TfDovrel : public QMainWindow, public Ui::TfDovrel
{
    Q_OBJECT

public:
    // programFolder ends with a separator; the help pages and cob/ live there, and dvl.ini
    // unless folders names another. Builds and uploads go into the history in the data folder,
    // when one is given; the device list is saved into the documents folder.
    explicit TfDovrel(const QString& programFolder, const TApplicationFolders& folders = {},
                      QWidget* parent = nullptr);
    ~TfDovrel() override;

    // The folder of web pages; EdtFrom shows it, but it follows the field only on leaving it.
    QString FSourceFolder;

    // The one file-open dialog of the window: its filter changes on the first use of "...".
    struct TOpenDialog
    {
        QString Filter = QStringLiteral("firmware (*.rom)|*.rom");
        QString InitialDir;
    } OpenDialog1;

    int RGRewriteItemIndex() const;
    void InfoAdd(const QString& line);
    void OpenHelpFile(const QString& fileName);
    // The help pages are in the program folder unless they are set apart, as an installed
    // copy's are; folder ends with a separator.
    void SetHelpFolder(const QString& folder);

    void FormCreate();
    void FormDestroy();
    void EdtFromExit();
    void BtnSelectSourceClick();
    void BtnWebSourceClick();
    void BtnBrowseFWClick();
    void MMExitClick();
    void MMHistoryClick();
    void MMHelpAboutClick();
    void MMHelpReadmeENClick();
    void MMHelpReadmeCZClick();

    // The pipeline: one operation at a time, each job holding its own runner.
    TWebBuildTimings WebBuildTimings;
    TUploadTimings UploadTimings;

    bool PipelineBusy() const { return m_state != TPipelineState::Idle; }
    // The system asked the program to end: a running operation is stopped without a question.
    void CloseWithoutQuestion();
    void BtnCreateClick();
    void BtnUploadWebClick();
    void BtnUploadFWClick();

    // The find-device window while BtnFindDeviceClick shows it, else nullptr.
    TfFindDevice* FFindDevice = nullptr;
    void BtnFindDeviceClick();

protected:
    void closeEvent(QCloseEvent* event) override;

signals:
    // A pipeline operation has ended, its result shown.
    void PipelineEnded();

private:
    enum class TPipelineState
    {
        Idle,
        Running,
        // Told to stop, on the way to closing the window.
        Stopping
    };
    // Hands what shows a job's result to the window's thread, where the operation then ends.
    using TEnd = std::function<void(const std::function<void()>& present)>;
    // The job of one operation, on the runner's thread, with the window's report.
    using TOperationWork = std::function<void(const TPipelineReport& report, const TEnd& end)>;

    void ConnectPipelineHandlers();
    // The operation when none runs; a second one is refused, as the disabled buttons show.
    void StartOperation(QPushButton* starter, const QString& stopQuestion,
                        const TOperationWork& work);
    void StartUpload(QPushButton* starter, const QString& stopQuestion,
                     const TUploadRequest& request);
    void SetPipelineRunning(bool running);
    // Asked before a close ends a running operation; true when it may.
    bool StopConfirmed();
    void ShowProgress(qint64 value, qint64 maximum, const QString& format);
    // The memo and the progress bar, on the window's thread.
    TPipelineReport PipelineReport();

    void ConnectHandlers();
    // Appends to the history; says once in the memo when it cannot.
    void Remember(const TOperationRecord& record);
    void HideFirmwareRow();
    void ShortenWindow();
    std::optional<QString> RunOpenDialog(const QString& caption);
    QString SettingsPath() const;

    const QString m_programFolder;
    QString m_helpFolder;
    const QString m_historyFolder;
    const QString m_documentsFolder;
    const QString m_settingsFile;
    std::unique_ptr<THistory> m_history;
    TPipelineState m_state = TPipelineState::Idle;
    // What the question before a close names: the running operation and what stopping it means.
    QString m_stopQuestion;
    bool m_closeUnasked = false;
    // The pipeline's jobs; a second thread for a firmware transfer that goes on alone after its
    // operation.
    TJobRunner m_runner{2};
    // Where the jobs' reports reach this thread.
    QObject m_reportContext;
};
