// dovrel-pictures: the README's pictures of the windows, taken from the real program in its demo
// network under any platform (offscreen too). The windows are opened the way the operator opens
// them, from the main window, and each is saved as a PNG in the given folder.

#include "app/uApplicationSpecifical.h"
#include "app/uDemoNetwork.h"
#include "device/uXFindDevice.h"
#include "ui/uApplication.h"
#include "ui/uMain.h"
#include "util/uErrors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int PollMs = 100;
// The device search takes two rounds of replies; a window that is not there after this is
// taken as missing from this build.
constexpr int WindowWaitMs = 5000;

// One step waits for the modal window it names ("" for none) and then acts on it.
struct TStep
{
    QString window;
    std::function<void(QWidget*)> act;
    bool optional = false;
};

class TPictures : public QObject
{
public:
    TPictures(TfDovrel& main, QString folder) : m_main(main), m_folder(std::move(folder))
    {
        m_steps = steps();
        connect(&m_timer, &QTimer::timeout, this, &TPictures::poll);
    }

    void start()
    {
        m_waited.start();
        m_timer.start(PollMs);
    }

    int failures() const { return m_failures; }

private:
    QList<TStep> steps()
    {
        const auto open = [this](void (TfDovrel::*handler)()) {
            return [this, handler](QWidget*) { QTimer::singleShot(0, &m_main, handler); };
        };
        const auto click = [](const char* button) {
            return [button](QWidget* window) {
                window->findChild<QPushButton*>(QLatin1String(button))->click();
            };
        };
        const auto save = [this](const char* name) {
            return [this, name](QWidget* window) { this->save(window, name); };
        };
        const auto saveMain = [this](const char* name) {
            return [this, name](QWidget*) { this->save(&m_main, name); };
        };
        const auto then = [](auto first, auto second) {
            return [first, second](QWidget* window) {
                first(window);
                second(window);
            };
        };
        // Sorted by address, so that the picture does not depend on the order in which the
        // replies came: a click on another column, then one on the address column.
        const auto selectFirst = [](QWidget* window) {
            auto* findDevice = static_cast<TfFindDevice*>(window);
            findDevice->ListViewColumnClick(1);
            findDevice->ListViewColumnClick(0);
            findDevice->ListView->selectRow(0);
        };
        const auto reject = [](QWidget* window) { static_cast<QDialog*>(window)->reject(); };
        const auto accept = [](QWidget* window) { static_cast<QDialog*>(window)->accept(); };
        const QString none;
        const QString find = QStringLiteral("fFindDevice");
        const QString changeIP = QStringLiteral("fChangeIP");
        return {
            {none, open(&TfDovrel::BtnFindDeviceClick)},
            {find, then(selectFirst, then(save("find-device.png"), click("bSelect")))},
            {none, then(saveMain("main.png"), open(&TfDovrel::BtnFindDeviceClick))},
            {find, then(selectFirst, click("bChangeIP"))},
            {changeIP, then(save("change-ip-device.png"), reject), true},
            {none, open(&TfDovrel::BtnFindDeviceClick)},
            {find, click("btnNotFound")},
            {QStringLiteral("QMessageBox"), accept, true},
            {changeIP, then(save("change-ip-mac.png"), reject), true},
            {none, open(&TfDovrel::MMHelpAboutClick)},
            {QStringLiteral("fAbout"), then(save("about.png"), reject)},
        };
    }

    // Find-device waits for its list to be filled; a message box is known by its class.
    static bool isReady(QWidget* window, const QString& name)
    {
        if (name == QLatin1String("QMessageBox"))
            return qobject_cast<QMessageBox*>(window) != nullptr;
        if (window->objectName() != name)
            return false;
        const auto* list = window->findChild<QTableWidget*>(QStringLiteral("ListView"));
        return !list || list->rowCount() > 0;
    }

    void poll()
    {
        if (m_step == m_steps.size()) {
            m_timer.stop();
            m_main.close();
            return;
        }
        const TStep& step = m_steps.at(m_step);
        QWidget* modal = QApplication::activeModalWidget();
        const bool ready =
            step.window.isEmpty() ? modal == nullptr : modal && isReady(modal, step.window);
        if (ready) {
            next();
            step.act(modal);
            return;
        }
        if (m_waited.elapsed() < WindowWaitMs)
            return;
        std::fprintf(stderr, "dovrel-pictures: no window %s%s\n", qPrintable(step.window),
                     step.optional ? " in this build, left out" : "");
        if (!step.optional)
            ++m_failures;
        if (modal && !step.window.isEmpty())
            modal->close();
        next();
    }

    void next()
    {
        ++m_step;
        m_waited.start();
    }

    void save(QWidget* window, const char* name)
    {
        const QString path = QDir(m_folder).filePath(QLatin1String(name));
        if (window->grab().save(path)) {
            std::printf("%s\n", qPrintable(path));
            return;
        }
        std::fprintf(stderr, "dovrel-pictures: cannot write %s\n", qPrintable(path));
        ++m_failures;
    }

    TfDovrel& m_main;
    QString m_folder;
    QList<TStep> m_steps;
    qsizetype m_step = 0;
    QTimer m_timer;
    QElapsedTimer m_waited;
    int m_failures = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dovrel-pictures FOLDER\n");
        return 2;
    }
    std::unique_ptr<Demo::TDemoNetwork> demo;
    try {
        // The tool is built beside the other tools, not beside the simulator in the program folder.
        demo = Demo::StartDemoNetwork(QStringLiteral(DOVREL_DEVSIM));
    } catch (const EDovrelError& error) {
        std::fprintf(stderr, "dovrel-pictures: %s\n", qPrintable(error.text()));
        return 1;
    }
    TApplication application(argc, argv);
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "dovrel-pictures: cannot make %s\n", qPrintable(folder));
        return 1;
    }
    // A program folder of its own, so that the pictures show the windows as a new user sees them.
    QTemporaryDir programFolder;
    const QString programPath = programFolder.path() + QLatin1Char('/');
    ReadApplicationSettings(programPath);
    TfDovrel main(programPath);
    main.setWindowTitle(main.windowTitle() + Demo::CaptionSuffix);
    main.show();
    TPictures pictures(main, folder);
    pictures.start();
    application.exec();
    return pictures.failures() == 0 ? 0 : 1;
}
