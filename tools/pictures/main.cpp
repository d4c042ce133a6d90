// dovrel-pictures: the README's pictures of the windows, taken from the real program in its demo
// network under any platform (offscreen too). The windows are opened the way the operator opens
// them, from the main window, and each is saved as a PNG in the given folder.

#include "device/uAdapterPorts.h"
#include "device/uAdapters.h"
#include "ipassign/uAddressChange.h"
#include "settings/uApplicationSpecifical.h"
#include "settings/uHistory.h"
#include "settings/uSettingsFile.h"
#include "ui/uApplication.h"
#include "ui/uMain.h"
#include "ui/uXFindDevice.h"
#include "util/uDemoNetwork.h"
#include "util/uErrors.h"
#include "util/uMiscUtils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int PollMs = 100;
// The device search takes two rounds of replies; a window that is not there after this is
// taken as missing from this build.
constexpr int WindowWaitMs = 5000;
// The demo's device "Greenhouse north", moved to an address outside the demo network's subnet
// as if it came from another site.
const QString OutsideMAC = QStringLiteral("02-00-5E-D0-10-34");
const QString OutsideIP = QStringLiteral("10.1.1.52");
// The address moves a moment after the command; a search before that still finds the old one.
constexpr int MoveSearches = 10;

int RowOf(const TfFindDevice& window, const QString& ip)
{
    for (int row = 0; row < window.ListView->rowCount(); ++row) {
        if (window.ListView->item(row, 0)->text() == ip)
            return row;
    }
    return -1;
}

// The tooltip that QToolTip shows, a window of its own.
QWidget* ShownToolTip()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// The tooltip of a cell as the mouse resting on it shows it.
void ShowToolTip(QTableWidget& list, int row, int column)
{
    const QRect cell = list.visualItemRect(list.item(row, column));
    QWidget* viewport = list.viewport();
    QHelpEvent rest(QEvent::ToolTip, cell.bottomLeft(), viewport->mapToGlobal(cell.bottomLeft()));
    QApplication::sendEvent(viewport, &rest);
}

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
    TPictures(TfDovrel& main, QString folder, QString settingsPath)
        : m_main(main), m_folder(std::move(folder)), m_settingsPath(std::move(settingsPath))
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
        const auto moveOutside = [](QWidget*) {
            TAdapterPorts ports(SearchAdapters());
            BroadcastIPSetup(ports, *ParseMAC(OutsideMAC), OutsideIP);
        };
        // The moved device's row selected, with its tooltip shown as the mouse over it shows it.
        const auto pointAtOutside = [selectFirst](QWidget* window) {
            auto* findDevice = static_cast<TfFindDevice*>(window);
            for (int i = 0; i < MoveSearches && RowOf(*findDevice, OutsideIP) < 0; ++i)
                findDevice->bSearchClick();
            selectFirst(window);
            const int row = RowOf(*findDevice, OutsideIP);
            if (row < 0)
                return;
            findDevice->ListView->selectRow(row);
            // At the screen's left edge, from the row's left end, the tooltip has the most room to
            // the right, where it stays over the window as far as it can.
            window->move(0, window->y());
            ShowToolTip(*findDevice->ListView, row, 0);
        };
        // The tooltip of the failed address change, with its reason.
        const auto pointAtFailed = [](QWidget* window) {
            auto* list = window->findChild<QTableWidget*>(QStringLiteral("HistoryList"));
            for (int row = 0; row < list->rowCount(); ++row) {
                if (list->item(row, 1)->text() == QLatin1String("set-ip"))
                    ShowToolTip(*list, row, 5);
            }
        };
        // A web file built from the demo's pages with the converter's stand-in, as the memo reads
        // once the build has ended.
        const auto build = [this](QWidget*) {
            QEventLoop ended;
            QObject::connect(&m_main, &TfDovrel::PipelineEnded, &ended, &QEventLoop::quit);
            m_main.BtnCreateClick();
            ended.exec();
        };
        const auto saveWithToolTip = [this](const char* name) {
            return [this, name](QWidget* window) { this->saveWithToolTip(window, name); };
        };
        // The list's context menu, opened over the selected row as a right click opens it.
        const auto saveWithMenu = [this](const char* name) {
            return [this, name](QWidget* window) {
                auto* list = static_cast<TfFindDevice*>(window)->ListView;
                QMenu menu;
                menu.addActions(list->actions());
                const QRect cell = list->visualItemRect(list->item(0, 1));
                menu.popup(list->viewport()->mapToGlobal(cell.center()));
                QApplication::processEvents();
                saveOverlaid(window, &menu, name);
            };
        };
        const auto reject = [](QWidget* window) { static_cast<QDialog*>(window)->reject(); };
        const auto accept = [](QWidget* window) { static_cast<QDialog*>(window)->accept(); };
        // A button whose dialog runs an event loop of its own is pressed outside this poll, whose
        // timer would not fire again inside it.
        const auto later = [](auto act) {
            return [act](QWidget* window) {
                QTimer::singleShot(0, window, [act, window] { act(window); });
            };
        };
        const auto typeTargets = [](QWidget* window) {
            window->findChild<QLineEdit*>(QStringLiteral("eTargets"))
                ->setText(QStringLiteral("10.2.0.0/24 10.3.0.10-10.3.0.60 10.4.0.7"));
        };
        // The program's own address and one where nothing answers, as stored search addresses:
        // the window says once, below its rows, what it did not ask and what did not answer.
        const auto storeTargets = [this](QWidget*) {
            TSettingsFile settings = TSettingsFile::Load(m_settingsPath);
            settings.WriteString(QStringLiteral("FindDevice"), QStringLiteral("Targets"),
                                 Demo::ProgramAddress + QStringLiteral(" 10.2.0.7"));
            settings.Save(m_settingsPath, nullptr);
        };
        const QString none;
        const QString find = QStringLiteral("fFindDevice");
        const QString changeIP = QStringLiteral("fChangeIP");
        return {
            {none, open(&TfDovrel::BtnFindDeviceClick)},
            {find, then(selectFirst, then(save("find-device.png"), click("bSelect")))},
            {none, then(build, then(saveMain("main.png"), open(&TfDovrel::BtnFindDeviceClick)))},
            {find, then(selectFirst, click("bChangeIP"))},
            {changeIP, then(save("change-ip-device.png"), reject), true},
            {none, open(&TfDovrel::BtnFindDeviceClick)},
            {find, click("btnNotFound")},
            {QStringLiteral("QMessageBox"), accept, true},
            {changeIP, then(save("change-ip-mac.png"), reject), true},
            {none, open(&TfDovrel::MMHelpAboutClick)},
            {QStringLiteral("fAbout"), then(save("about.png"), reject)},
            {none, open(&TfDovrel::BtnFindDeviceClick)},
            {find, then(selectFirst, then(saveWithMenu("find-device-menu.png"), reject))},
            {none, open(&TfDovrel::MMHistoryClick)},
            {QStringLiteral("fHistory"),
             then(pointAtFailed, then(saveWithToolTip("history.png"), reject)), true},
            {none, then(moveOutside, open(&TfDovrel::BtnFindDeviceClick))},
            {find, then(pointAtOutside, then(saveWithToolTip("find-device-outside.png"), reject))},
            {none, open(&TfDovrel::BtnFindDeviceClick)},
            {find, later(click("bTargets"))},
            {QStringLiteral("fSearchTargets"),
             then(typeTargets, then(save("search-addresses.png"), reject)), true},
            {find, reject},
            {none, then(storeTargets, open(&TfDovrel::BtnFindDeviceClick))},
            // The echo to the silent address makes the search last: its sign shows meanwhile.
            {QStringLiteral("fSearching"), save("find-device-searching.png"), true},
            {find, then(selectFirst, then(save("find-device-notes.png"), reject))},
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
            // A step that waits in an event loop of its own must not see the next one start.
            m_timer.stop();
            step.act(modal);
            m_timer.start(PollMs);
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

    // The window and the tooltip over it in one picture, each as it draws itself.
    void saveWithToolTip(QWidget* window, const char* name)
    {
        QWidget* tip = ShownToolTip();
        if (!tip) {
            std::fprintf(stderr, "dovrel-pictures: no tooltip for %s\n", name);
            ++m_failures;
            return;
        }
        saveOverlaid(window, tip, name);
    }

    void saveOverlaid(QWidget* window, QWidget* tip, const char* name)
    {
        const QRect frame = window->geometry();
        const QRect both = frame.united(tip->geometry());
        QPixmap picture(both.size());
        // What neither covers stays transparent, as around the other pictures' windows.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.drawPixmap(frame.topLeft() - both.topLeft(), window->grab());
        painter.drawPixmap(tip->geometry().topLeft() - both.topLeft(), tip->grab());
        painter.end();
        const QString path = QDir(m_folder).filePath(QLatin1String(name));
        if (picture.save(path)) {
            std::printf("%s\n", qPrintable(path));
            return;
        }
        std::fprintf(stderr, "dovrel-pictures: cannot write %s\n", qPrintable(path));
        ++m_failures;
    }

    TfDovrel& m_main;
    QString m_folder;
    QString m_settingsPath;
    QList<TStep> m_steps;
    qsizetype m_step = 0;
    QTimer m_timer;
    QElapsedTimer m_waited;
    int m_failures = 0;
};

void SeedHistory(const QString& folder)
{
    THistory history(folder);
    const QDateTime day(QDate::currentDate().addDays(-1), QTime(9, 12));
    const QString file = QStringLiteral("/home/operator/dovrel/cob/pages/pages_WEB1_03.cob");
    TOperationRecord build{QString(),
                           QString(),
                           QStringLiteral("build"),
                           file,
                           QString(64, QLatin1Char('a')),
                           day,
                           2.4,
                           Outcome::Ok,
                           QStringLiteral("Web file created successful.")};
    history.Append(build);
    int minute = 0;
    for (const char* ip : {"192.168.1.50", "192.168.1.51", "192.168.1.53"}) {
        TOperationRecord upload = build;
        upload.IP = QLatin1String(ip);
        upload.Operation = QStringLiteral("upload-web");
        upload.Started = day.addSecs(60 * ++minute);
        upload.Seconds = 14.2 + minute;
        upload.Message = QStringLiteral("Web upload successful.");
        history.Append(upload);
    }
    TOperationRecord move{QStringLiteral("192.168.1.60"),
                          QStringLiteral("02-00-5E-D0-10-32"),
                          QStringLiteral("set-ip"),
                          QString(),
                          QString(),
                          day.addSecs(600),
                          3.1,
                          Outcome::Failed,
                          QStringLiteral("The command was sent, but the device did not answer at "
                                         "192.168.1.60 within 15 s. It still answers at "
                                         "192.168.1.52, so it did not take the new address.")};
    history.Append(move);
}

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
    // A history as the uploads of an earlier day left it.
    QTemporaryDir historyFolder;
    SeedHistory(historyFolder.path());
    // The demo's pages and its converter's stand-in, for a build in the main window.
    QDir(programPath).mkpath(QStringLiteral("pages"));
    QFile page(programPath + QStringLiteral("pages/index.htm"));
    if (page.open(QIODevice::WriteOnly))
        page.write("<html><body>Boiler room</body></html>\n");
    page.close();
    TSettingsFile settings;
    settings.WriteString(QStringLiteral("Global"), QStringLiteral("Converter"),
                         QStringLiteral("\"%1\"").arg(QStringLiteral(DOVREL_DEMOCONVERTER)));
    settings.Save(SettingsFilePath(programPath), nullptr);
    TfDovrel main(programPath, TApplicationFolders{.DataFolder = historyFolder.path()});
    main.FSourceFolder = programPath + QStringLiteral("pages");
    main.EdtFrom->setText(main.FSourceFolder);
    main.setWindowTitle(main.windowTitle() + Demo::CaptionSuffix);
    main.show();
    TPictures pictures(main, folder, SettingsFilePath(programPath));
    pictures.start();
    application.exec();
    return pictures.failures() == 0 ? 0 : 1;
}
