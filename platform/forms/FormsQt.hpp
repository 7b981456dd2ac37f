// Inside the forms layer only (not installed): the link between the components and Qt — the
// application object, fonts, and the map from a widget back to its control.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include "platform/forms/Controls.h"

namespace orvan::formsqt {

// Makes sure a QApplication exists (creating one when the program has none) and that worker threads'
// synchronised calls reach its event loop. Raises EInvalidOperation when the program runs a
// QCoreApplication without widgets.
void EnsureApplication();

QFont ToQFont(const TFont& Font);

inline QString ToQ(const String& S) {
    return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size()));
}
inline String FromQ(const QString& S) {
    return S.toUtf8().toStdString();
}

// Caption text with the platform's accelerator marks removed: "&&" stays as one '&', a single '&'
// goes (for widgets that would show it literally).
QString StripAccelerators(const QString& Text);

} // namespace orvan::formsqt
