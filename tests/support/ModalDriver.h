// Driving modal forms from a test: the script given to OnNextModal runs inside the modal loop of the
// next form that is shown modally, as a user at the keyboard would act, through Qt's events.
// Header-only; for test binaries that link Qt6::Widgets and Qt6::Test.
#pragma once

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "platform/forms/Forms.h"

namespace orvan::test {

// The modal form shown now, nullptr when none.
inline TForm* ActiveModalForm() {
    QWidget* W = QApplication::activeModalWidget();
    return W ? dynamic_cast<TForm*>(FindControl(W)) : nullptr;
}

// Runs Script(form) once a form is shown modally (within TimeoutMs), in the form's loop. A form the
// script leaves open is cancelled after TimeoutMs more, so a failing test ends instead of hanging.
inline void OnNextModal(std::function<void(TForm&)> Script, int TimeoutMs = 10000) {
    auto* Timer = new QTimer(QApplication::instance());
    auto Elapsed = std::make_shared<int>(0);
    Timer->setInterval(5);
    QObject::connect(Timer, &QTimer::timeout, [Timer, Script, TimeoutMs, Elapsed] {
        *Elapsed += 5;
        TForm* Form = ActiveModalForm();
        if (Form) {
            Timer->stop();
            Timer->deleteLater();
            QWidget* Window = Form->Handle();
            (void)QTest::qWaitForWindowExposed(Window, 2000);
            (void)QTest::qWaitForWindowActive(Window, 2000);
            Script(*Form);
            QTimer::singleShot(TimeoutMs, Window, [Form] {
                if (ActiveModalForm() == Form) Form->SetModalResult(mrCancel);
            });
        } else if (*Elapsed > TimeoutMs) {
            Timer->stop();
            Timer->deleteLater();
        }
    });
    Timer->start();
}

// Types Text into Widget after giving it the focus.
inline void TypeInto(QWidget* Widget, const QString& Text) {
    Widget->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(Widget, Text);
}

// Saves Widget's picture as Dir/Name.png; answers the file name (empty on failure).
inline std::string SaveGrab(QWidget* Widget, const std::string& Dir, const std::string& Name) {
    QDir().mkpath(QString::fromStdString(Dir));
    const std::string File = Dir + "/" + Name + ".png";
    return Widget->grab().save(QString::fromStdString(File)) ? File : std::string();
}

} // namespace orvan::test
