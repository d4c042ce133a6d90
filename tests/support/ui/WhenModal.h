#pragma once

#include <QApplication>
#include <QObject>
#include <QTimer>

#include <functional>

// Runs action on the window of type TWindow as soon as its modal loop shows it; the window is
// cancelled afterwards if the action left it open, so a failed check cannot hang the test. The
// waiting ends with owner.
template <class TWindow> void WhenModal(QObject* owner, std::function<void(TWindow&)> action)
{
    auto* poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
        auto* window = qobject_cast<TWindow*>(QApplication::activeModalWidget());
        if (!window || !window->isVisible())
            return;
        poll->deleteLater();
        poll->stop();
        action(*window);
        if (window->isVisible())
            window->reject();
    });
    poll->start(10);
}
