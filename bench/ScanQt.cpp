// Qt SQL peer: a forward-only QSqlQuery on the QSQLITE driver, values read as QVariant and
// converted to Qt's native types (int, qlonglong, double, QString, QDate).
#include <QCoreApplication>
#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <string_view>

#include "BenchData.h"
#include "BenchScan.h"

namespace orvan::bench {
namespace {

TScanResult QtForwardScan(const std::string& Path) {
    // The driver plugin is found through the application's library paths; the child owns
    // the only application object there is.
    static int argc = 1;
    static char name[] = "orvan_bench";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    if (!QSqlDatabase::isDriverAvailable("QSQLITE"))
        throw EScanUnavailable("not installed: Qt's QSQLITE driver plugin (libqt6sql6-sqlite)");

    TScanResult out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench");
        db.setDatabaseName(QString::fromStdString(Path));
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (!db.open()) throw std::runtime_error("Qt open: " + db.lastError().text().toStdString());
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(QString::fromLatin1(kForwardSQL)))
            throw std::runtime_error("Qt exec: " + query.lastError().text().toStdString());
        while (query.next()) {
            const int id = query.value(0).toInt();
            const qlonglong big = query.value(1).toLongLong();
            const double amount = query.value(2).toDouble();
            const QString text = query.value(3).toString();
            const QDate day = query.value(4).toDate();
            const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()),
                                            static_cast<std::size_t>(text.size()));
            out.Digest.AddRow(id, big, amount, TRowDigest::HashText(units),
                              day.isValid() ? DateKey(day.year(), day.month(), day.day()) : -1);
            ++out.Rows;
        }
        if (query.lastError().isValid())
            throw std::runtime_error("Qt next: " + query.lastError().text().toStdString());
    }
    QSqlDatabase::removeDatabase("bench");
    return out;
}

} // namespace

void RegisterQtScans(TScanRegistry& Registry) {
    Registry.AddForward("Qt SQL (QSqlQuery forward-only)", QtForwardScan);
}

} // namespace orvan::bench
