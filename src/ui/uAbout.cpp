#include "ui/uAbout.h"

#include "util/uAppInfo.h"

#include <QScopeGuard>

#include <memory>

TfAbout* fAbout = nullptr;

TfAbout::TfAbout(QWidget* parent) : QDialog(parent)
{
    // The logo lives in the static ui library, whose resource the linker would otherwise drop.
    Q_INIT_RESOURCE(resources);
    setupUi(this);
    move(400, 309);
    // The controls keep their places: a stretched box would only gain empty space.
    setFixedSize(size());
    QPalette silver = palette();
    silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(silver);
    QFont titleFont = LabAppTitle->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(19);
    LabAppTitle->setFont(titleFont);
    LabInfo->setText(AppInfo::MakerInfoLines().join(QLatin1Char('\n')));
    connect(BtnOK, &QPushButton::clicked, this, &TfAbout::BtnOKClick);
}

void TfAbout::BtnOKClick()
{
    accept();
}

void ShowAbout(const QString& title, const QString& version)
{
    auto about = std::make_unique<TfAbout>();
    fAbout = about.get();
    // The window is released on every way out, an error included.
    const auto forget = qScopeGuard([] { fAbout = nullptr; });
    fAbout->LabAppTitle->setText(title);
    fAbout->LabAppVer->setText(version);
    fAbout->LabAppVer->adjustSize();
    fAbout->exec();
}
