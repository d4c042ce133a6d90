#include "settings/uSettingsFile.h"
#include "support/ui/TFakeDialogs.h"
#include "ui/uMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <memory>

class tst_Main : public TWindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void designStateAfterCreation();
    void tabOrder();
    void settingsRead_data();
    void settingsRead();
    void firstRunWritesDefaults();
    void otherSectionsSurvive();
    void pathsKeepEveryCharacter();
    void unwritableSettingsReported();
    void sourceFolderFollowsFieldOnlyOnLeaving();
    void sourceChosen();
    void sourceCancelledKeepsProgramFolder();
    void webFileRelativeToProgramFolder();
    void webFilePickerOpensWhereFilesAre_data();
    void webFilePickerOpensWhereFilesAre();
    void webFileOutsideProgramFolderTaken();
    void enterPressesFocusedButton_data();
    void enterPressesFocusedButton();
    void firmwareDialogKeepsDesignFilter();
    void helpStartFailure_data();
    void helpStartFailure();
    void exitClosesWindow();
    void fixedSize();
    void groupTitleOnFrameLine_data();
    void groupTitleOnFrameLine();
    void labelBesideField_data();
    void labelBesideField();
    void disabledUploadLooksDisabled();
    void memoWrapsLongLines();

private:
    // Ends in a slash, so that file names can simply be appended; the window is given the folder
    // in the same form.
    QString ProgramFolder() const { return m_dir->path() + QLatin1Char('/'); }
    QString SettingsPath() const { return ProgramFolder() + QStringLiteral("dvl.ini"); }
    void WriteSettings(const QByteArray& text) const;
    QStringList InfoLines() const;

    // The window is declared after the folder and so is destroyed before it, the same order that
    // cleanup keeps.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TfDovrel> m_window;
};

void tst_Main::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    StartWindowTest();
}

void tst_Main::cleanup()
{
    // The window goes first: its destructor saves dvl.ini into the folder and may show an error
    // box, so both the folder and the fake dialogs have to be there still.
    m_window.reset();
    m_dir.reset();
    EndWindowTest();
}

void tst_Main::WriteSettings(const QByteArray& text) const
{
    // Opened without Text, so the bytes land as given. The file closes when the function returns,
    // which puts the content on disk before a window reads it.
    QFile file(SettingsPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QStringList tst_Main::InfoLines() const
{
    // Empty lines are kept, and an empty Info gives a list with one empty string, not an empty
    // list.
    return m_window->Info->toPlainText().split(QLatin1Char('\n'));
}

void tst_Main::designStateAfterCreation()
{
    // Only FWFile is set, to show that the firmware field is still filled from the settings while
    // its row is hidden.
    WriteSettings("[PATHS]\nFWFile=fw.rom\n");
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Dovrel - version 1.1.00"));
    QCOMPARE(m_window->pos(), QPoint(320, 231));
    QCOMPARE(m_window->size(), QSize(606, 365));
    // The casts give the list one element type; the pointers are to different widget classes.
    for (QWidget* hidden :
         {static_cast<QWidget*>(m_window->LabFWFile), static_cast<QWidget*>(m_window->EdtFWFile),
          static_cast<QWidget*>(m_window->BtnBrowseFW),
          static_cast<QWidget*>(m_window->BtnUploadFW)})
        QVERIFY2(!hidden->isVisible(), qPrintable(hidden->objectName()));
    QCOMPARE(m_window->EdtFWFile->text(), QStringLiteral("fw.rom"));
    // geometry() counts from the parent widget, so controls inside a group are measured from that
    // group's corner and not from the window's.
    QCOMPARE(m_window->BtnUploadWeb->geometry(), QRect(496, 18, 75, 25));
    QCOMPARE(m_window->GBFiles->geometry(), QRect(2, 0, 593, 123));
    QCOMPARE(m_window->Info->geometry(), QRect(2, 131, 369, 124));
    QCOMPARE(m_window->RGRewrite->geometry(), QRect(378, 130, 217, 41));
    QCOMPARE(m_window->GBBakFiles->geometry(), QRect(378, 178, 217, 41));
    QCOMPARE(m_window->BtnCreate->geometry(), QRect(378, 229, 217, 25));
    // The lowest of these boxes: it ends at 258 + 57 = 315, the height required of the central
    // widget below.
    QCOMPARE(m_window->GBUpload->geometry(), QRect(2, 258, 593, 57));
    // Every control lies inside the area below the menu bar.
    QVERIFY(m_window->centralWidget()->height() >= 315);
    QCOMPARE(m_window->RGRewriteItemIndex(), 0);
    QVERIFY(m_window->ChBBakDel->isChecked());
    QCOMPARE(m_window->BtnCreate->text(), QStringLiteral("C r e a t e"));
}

void tst_Main::tabOrder()
{
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    m_window->show();
    // Only an active window hands out keyboard focus, so being exposed would not be enough here.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_window->EdtFrom->setFocus();
    QStringList order;
    // Each round notes the focused control and then presses Tab. Eleven rounds give the eleven
    // names expected below; where the last Tab leads is not checked.
    for (int step = 0; step < 11; ++step) {
        QTRY_VERIFY(QApplication::focusWidget());
        order.append(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // The firmware row is hidden, so Tab passes over it; a radio group is one stop.
    QCOMPARE(order, QStringList({"EdtFrom", "EdtWebFile", "BtnSelectSource", "BtnWebSource", "Info",
                                 "BtnCreate", "RGRewriteNewVersion", "ChBBakDel", "EdtIP",
                                 "BtnFindDevice", "BtnUploadWeb"}));
}

void tst_Main::settingsRead_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("webFile");
    QTest::addColumn<bool>("bakDel");
    // Empty bytes stand for a missing file: settingsRead writes none in that case.
    QTest::addRow("no settings file") << QByteArray() << ""
                                      << "" << true;
    // The default D:/ applies only when the section holds other keys but no DIN. An empty DIN is a
    // value and stays empty.
    QTest::addRow("PATHS without DIN") << QByteArray("[PATHS]\nWebFile=cob\\a.cob\n") << "D:/"
                                       << "cob\\a.cob" << true;
    QTest::addRow("PATHS with empty DIN") << QByteArray("[PATHS]\nDIN=\n") << ""
                                          << "" << true;
    // A section header without keys counts as no section at all, so the source folder is empty
    // here and not D:/.
    QTest::addRow("PATHS header only") << QByteArray("[PATHS]\n[Global]\nBat=0\n") << ""
                                       << "" << false;
    QTest::addRow("Bat is 0") << QByteArray("[Global]\nBat=0\n") << ""
                              << "" << false;
    // Text that is no number falls back to the default, which is checked.
    QTest::addRow("Bat is no number") << QByteArray("[Global]\nBat=no\n") << ""
                                      << "" << true;
    // Section and key are found although written in small letters, and $0 is read as a hexadecimal
    // zero.
    QTest::addRow("Bat in hexadecimal") << QByteArray("[global]\nbat=$0\n") << ""
                                        << "" << false;
    QTest::addRow("Global without Bat") << QByteArray("[Global]\nOther=1\n") << ""
                                        << "" << true;
}

void tst_Main::settingsRead()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, from);
    QFETCH(QString, webFile);
    QFETCH(bool, bakDel);
    if (!settings.isEmpty())
        WriteSettings(settings);
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    QCOMPARE(m_window->EdtFrom->text(), from);
    // The field and the folder the program works with start out equal; they part only later, while
    // the field is being edited or after a cancelled dialog.
    QCOMPARE(m_window->FSourceFolder, from);
    QCOMPARE(m_window->EdtWebFile->text(), webFile);
    QCOMPARE(m_window->ChBBakDel->isChecked(), bakDel);
}

void tst_Main::firstRunWritesDefaults()
{
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    // The destructor does the saving, so nothing has been written before this line.
    m_window.reset();
    QFile file(SettingsPath());
    // Text mode turns CR LF into LF on Windows, so one expected text serves all platforms.
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QCOMPARE(file.readAll(), QByteArray("[PATHS]\nWebFile=\nFWFile=\nDIN=\n\n[Global]\nBat=1\n\n"));
}

void tst_Main::otherSectionsSurvive()
{
    // [GlobalTypes] begins like [Global] and must not be taken for it: Bat has to go into a
    // section of its own.
    WriteSettings("; made by hand\n[label]\n company = Acme \n\n[PATHS]\nDIN=www\nWebFile=x\n"
                  "[GlobalTypes]\nType0=\n");
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    m_window->ChBBakDel->setChecked(false);
    m_window->EdtWebFile->setText(QStringLiteral("cob\\www\\www_WEB1_02.cob"));
    m_window.reset();
    QFile file(SettingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // Unknown sections keep their place and their keys. The comment line is dropped, blanks around
    // names and values are trimmed, a missing key goes after the existing ones in its section and
    // a missing section goes to the end.
    QCOMPARE(file.readAll(), QByteArray("[label]\ncompany=Acme\n\n"
                                        "[PATHS]\nDIN=www\nWebFile=cob\\www\\www_WEB1_02.cob\n"
                                        "FWFile=\n\n[GlobalTypes]\nType0=\n\n[Global]\nBat=0\n\n"));
}

// A folder named in Czech, outside the ANSI code page of western Windows, comes back whole after
// File, Exit and a new start.
void tst_Main::pathsKeepEveryCharacter()
{
    const QString folder =
        QDir::toNativeSeparators(ProgramFolder() + QString::fromUtf8("Stránky Jiří"));
    const QString webFile = QDir::toNativeSeparators(QString::fromUtf8("cob/Stránky Jiří/x.cob"));
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    m_window->FSourceFolder = folder;
    m_window->EdtWebFile->setText(webFile);
    m_window.reset();
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    QCOMPARE(m_window->FSourceFolder, folder);
    QCOMPARE(m_window->EdtFrom->text(), folder);
    QCOMPARE(m_window->EdtWebFile->text(), webFile);
}

void tst_Main::unwritableSettingsReported()
{
    // A folder where dvl.ini should be: the rename over it fails, and the folder stays.
    QVERIFY(QDir().mkpath(SettingsPath() + QStringLiteral("/inside")));
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    // Queued just before the reset, because it is the save in the destructor that has to report
    // the failure.
    m_dialogs->ExpectBox(TFakeDialogs::TKind::Error);
    m_window.reset();
    QVERIFY(m_dialogs->AllShown());
    QVERIFY(m_dialogs->Shown().last().Text.contains(QDir::toNativeSeparators(SettingsPath())));
    QVERIFY(QFileInfo(SettingsPath() + QStringLiteral("/inside")).isDir());
}

void tst_Main::sourceFolderFollowsFieldOnlyOnLeaving()
{
    WriteSettings("[PATHS]\nDIN=www\n");
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_window->EdtFrom->setFocus();
    QTRY_VERIFY(m_window->EdtFrom->hasFocus());
    // setText changes the field while it keeps the focus, as typing would, and the folder must not
    // follow yet.
    m_window->EdtFrom->setText(QStringLiteral("pages"));
    QCOMPARE(m_window->FSourceFolder, QStringLiteral("www"));
    // Any other control that takes focus would do. The folder is then polled, since the focus
    // change may need the event loop.
    m_window->EdtIP->setFocus();
    QTRY_COMPARE(m_window->FSourceFolder, QStringLiteral("pages"));
}

void tst_Main::sourceChosen()
{
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    // Set directly, so that the dialog's starting folder can be recognised; the field itself stays
    // empty until a choice is made.
    m_window->FSourceFolder = QStringLiteral("start");
    m_dialogs->ExpectFolder(ProgramFolder() + QStringLiteral("www"));
    m_window->BtnSelectSourceClick();
    QCOMPARE(m_dialogs->Shown().last().Text, QStringLiteral("start"));
    // The dialog answers with forward slashes, and both the field and the folder receive the
    // platform's separators.
    const QString chosen = QDir::toNativeSeparators(ProgramFolder() + QStringLiteral("www"));
    QCOMPARE(m_window->FSourceFolder, chosen);
    QCOMPARE(m_window->EdtFrom->text(), chosen);
}

void tst_Main::sourceCancelledKeepsProgramFolder()
{
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    // An empty optional plays the user cancelling the dialog.
    m_dialogs->ExpectFolder(std::nullopt);
    m_window->BtnSelectSourceClick();
    const QString programFolder = QDir::toNativeSeparators(ProgramFolder());
    // With no source folder yet, the dialog starts in the program folder. That start value stays
    // as the source folder even after cancelling, while the field remains empty.
    QCOMPARE(m_dialogs->Shown().last().Text, programFolder);
    QCOMPARE(m_window->EdtFrom->text(), QString());
    m_window.reset();
    // The saved DIN shows which of the two values is stored: the folder, not the empty field.
    const TSettingsFile saved = TSettingsFile::Load(SettingsPath());
    QCOMPARE(saved.ReadString(QStringLiteral("PATHS"), QStringLiteral("DIN"), QString()),
             programFolder);
}

void tst_Main::webFileRelativeToProgramFolder()
{
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    m_dialogs->ExpectFile(ProgramFolder() + QStringLiteral("cob/site/site_WEB1_03.cob"));
    m_window->BtnWebSourceClick();
    const TFakeDialogs::TShown& shown = m_dialogs->Shown().last();
    QCOMPARE(shown.Caption, QStringLiteral("Web file"));
    QCOMPARE(shown.Filter, QStringLiteral("web files (*.cob)|*.cob"));
    QCOMPARE(m_window->EdtWebFile->text(),
             QDir::toNativeSeparators(QStringLiteral("cob/site/site_WEB1_03.cob")));
}

void tst_Main::webFilePickerOpensWhereFilesAre_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("opened");
    QTest::addRow("no cob folder yet: the program folder") << QStringList() << ""
                                                           << "";
    QTest::addRow("cob there, no file named: cob") << QStringList{"cob"} << ""
                                                   << "cob";
    QTest::addRow("the named file's folder")
        << QStringList{"cob/site"} << QDir::toNativeSeparators("cob/site/site_WEB1_03.cob")
        << "cob/site";
    QTest::addRow("the named file's folder gone: cob")
        << QStringList{"cob"} << QDir::toNativeSeparators("cob/old/old_WEB1_01.cob") << "cob";
}

void tst_Main::webFilePickerOpensWhereFilesAre()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, field);
    QFETCH(QString, opened);
    for (const QString& folder : folders)
        QVERIFY(QDir().mkpath(ProgramFolder() + folder));
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    m_window->EdtWebFile->setText(field);
    m_dialogs->ExpectFile(std::nullopt);
    m_window->BtnWebSourceClick();
    QCOMPARE(QDir::cleanPath(m_dialogs->Shown().last().Text),
             QDir::cleanPath(ProgramFolder() + opened));
    QCOMPARE(m_window->EdtWebFile->text(), field);
}

// A web file elsewhere is taken by its whole path, as the upload reads the field and as the
// command line takes any file.
void tst_Main::webFileOutsideProgramFolderTaken()
{
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    const QString outside = QDir::rootPath() + QStringLiteral("elsewhere/site_WEB1_01.cob");
    m_dialogs->ExpectFile(outside);
    m_window->BtnWebSourceClick();
    QCOMPARE(m_window->EdtWebFile->text(), QDir::toNativeSeparators(outside));
}

void tst_Main::enterPressesFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("pressed");
    QTest::addRow("Return on \"...\"") << "BtnWebSource" << int(Qt::Key_Return) << true;
    QTest::addRow("keypad Enter on Source") << "BtnSelectSource" << int(Qt::Key_Enter) << true;
    QTest::addRow("Escape on \"...\" presses nothing")
        << "BtnWebSource" << int(Qt::Key_Escape) << false;
}

// As the platform's buttons do on Windows.
void tst_Main::enterPressesFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(bool, pressed);
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto* target = m_window->findChild<QPushButton*>(button);
    target->setFocus();
    // An answer is queued only if the key should press the button. Cancelling is enough, as the
    // test asks only whether a dialog opened.
    if (pressed) {
        if (button == "BtnSelectSource")
            m_dialogs->ExpectFolder(std::nullopt);
        else
            m_dialogs->ExpectFile(std::nullopt);
    }
    // A real keypad Enter arrives with the keypad modifier, so the simulated one carries it too.
    QTest::keyClick(target, Qt::Key(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    // One dialog means one press; for Escape the list must stay empty.
    QCOMPARE(m_dialogs->Shown().size(), pressed ? 1 : 0);
}

void tst_Main::firmwareDialogKeepsDesignFilter()
{
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    // Unlike a web file, a firmware file may lie outside the program folder, and the field keeps
    // its full path.
    m_dialogs->ExpectFile(QStringLiteral("/images/x5.rom"));
    m_window->BtnBrowseFWClick();
    QCOMPARE(m_dialogs->Shown().last().Filter, QStringLiteral("firmware (*.rom)|*.rom"));
    // No firmware file is set yet, so the dialog starts at the root.
    QCOMPARE(m_dialogs->Shown().last().Text, QDir::rootPath());
    QCOMPARE(m_window->EdtFWFile->text(),
             QDir::toNativeSeparators(QStringLiteral("/images/x5.rom")));

    // Both dialogs are cancelled: opening them is enough to move the web filter over, and the
    // firmware field keeps its file.
    m_dialogs->ExpectFile(std::nullopt);
    m_window->BtnWebSourceClick();
    m_dialogs->ExpectFile(std::nullopt);
    m_window->BtnBrowseFWClick();
    // Once "..." has set the web filter, it stays for the firmware dialog too.
    QCOMPARE(m_dialogs->Shown().last().Filter, QStringLiteral("web files (*.cob)|*.cob"));
    // The dialog starts in the folder of the firmware file chosen earlier.
    QCOMPARE(m_dialogs->Shown().last().Text, QStringLiteral("/images/"));
}

void tst_Main::helpStartFailure_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("fileName");
    QTest::addRow("English") << "MMHelpReadmeEN"
                             << "dvlen.htm";
    QTest::addRow("Czech") << "MMHelpReadmeCZ"
                           << "dvlcz.htm";
}

void tst_Main::helpStartFailure()
{
    QFETCH(QString, item);
    QFETCH(QString, fileName);
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    const QString path = ProgramFolder() + fileName;

    // A successful start must add nothing to Info, so the lines compared after the second trigger
    // come from the failure alone.
    m_dialogs->ExpectOpenDocument(true);
    m_window->findChild<QAction*>(item)->trigger();
    QCOMPARE(m_dialogs->Shown().last().Text, path);
    QCOMPARE(m_window->Info->toPlainText(), QString());

    m_dialogs->ExpectOpenDocument(false);
    m_window->findChild<QAction*>(item)->trigger();
    // The message begins and ends with a line break, hence the empty first and last entries.
    QCOMPARE(InfoLines(),
             QStringList({QString(), QStringLiteral("External application start up error."),
                          QStringLiteral("You can open file ") + QDir::toNativeSeparators(path) +
                              QStringLiteral(" manualy."),
                          QString()}));
}

void tst_Main::exitClosesWindow()
{
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    m_window->show();
    // Exit has to close the window without deleting it: m_window still owns it, and the next line
    // reads it.
    m_window->MMExit->trigger();
    QVERIFY(!m_window->isVisible());
}

void tst_Main::fixedSize()
{
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    // An equal minimum and maximum are what keeps the user from resizing the window.
    QCOMPARE(m_window->minimumSize(), QSize(606, 365));
    QCOMPARE(m_window->maximumSize(), QSize(606, 365));
}

void tst_Main::groupTitleOnFrameLine_data()
{
    QTest::addColumn<QString>("group");
    QTest::addRow("Files") << "GBFiles";
    QTest::addRow("Web file") << "RGRewrite";
    QTest::addRow("*.bak files") << "GBBakFiles";
    QTest::addRow("Upload") << "GBUpload";
}

void tst_Main::groupTitleOnFrameLine()
{
    QFETCH(QString, group);
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto* box = m_window->findChild<QGroupBox*>(group);
    // The box's own option is filled by a protected method, so an equal one is built here. The
    // style places frame and title by the text and the parts asked for, so both must be set before
    // the rectangles are queried.
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect frame =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, box);
    const QRect title =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    // The frame's top line has to run through the title's height: below its top edge and above its
    // bottom edge.
    QVERIFY(title.top() < frame.top() && frame.top() < title.bottom());
    // The line is drawn where the frame is said to be, on its stretch beside the title: a
    // platform without the forms' font (the offscreen one on Windows draws every glyph as a
    // square) makes the title wide enough to reach the middle of a narrow box.
    QVERIFY(title.right() < frame.right());
    // Halfway between the end of the title and the right edge of the frame. With a title ending at
    // 60 and a frame ending at 216 this is 138, clear of both the text and the corner.
    const int beside = (title.right() + frame.right()) / 2;
    const QImage image = box->grab().toImage();
    const QColor background = box->palette().color(QPalette::Window);
    QVERIFY(image.pixelColor(beside, frame.top()) != background);
    // Two pixels higher there must be plain background, which proves that the line is at the
    // frame's top and not merely near it.
    QCOMPARE(image.pixelColor(beside, frame.top() - 2), background);
    // Only direct children are taken, because geometry() counts from the parent and is comparable
    // with the frame for those alone. Hidden controls are passed over; the rest must stay one
    // pixel inside the frame.
    for (const QWidget* control : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control->isVisible())
            QVERIFY2(frame.adjusted(1, 1, -1, -1).contains(control->geometry()),
                     qPrintable(control->objectName()));
    }
}

void tst_Main::labelBesideField_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("field");
    QTest::addRow("From:") << "LabFrom"
                           << "EdtFrom";
    QTest::addRow("Web file:") << "LabWebFile"
                               << "EdtWebFile";
    QTest::addRow("IP:") << "LabIP"
                         << "EdtIP";
}

void tst_Main::labelBesideField()
{
    QFETCH(QString, label);
    QFETCH(QString, field);
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    // Both centre their text in their height.
    const auto* caption = m_window->findChild<QLabel*>(label);
    // Equal centres of the two widgets align their texts only if the label centres its own text
    // vertically.
    QVERIFY(caption->alignment() & Qt::AlignVCenter);
    QCOMPARE(caption->geometry().center().y(),
             m_window->findChild<QLineEdit*>(field)->geometry().center().y());
}

// A converter's long message is read in the memo without scrolling sideways.
void tst_Main::memoWrapsLongLines()
{
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    const QString line = QStringLiteral(
        "web2cob: warning: the file index.htm refers to images/logo.gif, which is not in the "
        "folder of web pages; the page will show an empty frame there.");
    m_window->InfoAdd(line);
    QCOMPARE(InfoLines(), QStringList({line}));
    QTRY_VERIFY(m_window->Info->document()->firstBlock().layout()->lineCount() > 1);
    QVERIFY(!m_window->Info->horizontalScrollBar()->isVisible());
}

void tst_Main::disabledUploadLooksDisabled()
{
    m_window = std::make_unique<TfDovrel>(ProgramFolder());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Grabs the button anew on each call, so the count reflects its state at that moment.
    const auto greenPixels = [this] {
        const QImage image = m_window->BtnUploadWeb->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // A pixel counts as green if that channel exceeds both others by more than 48: (0,
                // 128, 0) does, while a grey such as (128, 128, 128) does not. The comparison adds
                // 1 or 0.
                count += pixel.green() > pixel.red() + 48 && pixel.green() > pixel.blue() + 48;
            }
        }
        return count;
    };
    // Shows first that the enabled button has green to find; otherwise the zero below would prove
    // nothing.
    QVERIFY(greenPixels() > 0);
    m_window->BtnUploadWeb->setEnabled(false);
    QCOMPARE(greenPixels(), 0);
}

// This variant creates a QApplication, which widgets need; the guiless one would not do.
QTEST_MAIN(tst_Main)
#include "tst_main.moc"
