#pragma once
// Real InfluxDB 1.x and Mosquitto servers for the forwarding tests, each started on loopback
// ports of its own with a throw-away folder, and stopped with the test.

#include "LoopbackPort.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <pwd.h>
#include <unistd.h>

namespace forwardtest {

using varnok::testing::FreeLoopbackPort;

// True once something accepts connections on 127.0.0.1:`port`, within `ms`.
inline bool WaitForPort(quint16 port, int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        QTest::qWait(50);
    }
    return false;
}

// Ends a server started by a test: asks it to stop, and kills it when it does not.
inline void StopServer(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// One influxd 1.x with its own configuration, data folders and loopback ports.
class InfluxServer {
public:
    InfluxServer() : httpPort_(FreeLoopbackPort()), rpcPort_(FreeLoopbackPort()) {}
    ~InfluxServer() { Stop(); }

    quint16 HttpPort() const { return httpPort_; }
    // The largest request body the server takes (its max-body-size); 0 keeps its default.
    int MaxBodyBytes = 0;
    QString WriteUrl(const QString& database) const {
        return QString("http://127.0.0.1:%1/write?db=%2").arg(httpPort_).arg(database);
    }

    // Starts influxd (again, on the same ports and folders); false when it did not answer.
    bool Start() {
        const QString config = folder_.filePath("influxd.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const QString dir = folder_.path();
        file.write(QString("reporting-disabled = true\n"
                           "bind-address = \"127.0.0.1:%1\"\n"
                           "[meta]\n  dir = \"%2/meta\"\n"
                           "[data]\n  dir = \"%2/data\"\n  wal-dir = \"%2/wal\"\n"
                           "  query-log-enabled = false\n"
                           "[http]\n  bind-address = \"127.0.0.1:%3\"\n  log-enabled = false\n"
                           "%4"
                           "[monitor]\n  store-enabled = false\n"
                           "[continuous_queries]\n  enabled = false\n")
                       .arg(rpcPort_)
                       .arg(dir)
                       .arg(httpPort_)
                       .arg(MaxBodyBytes > 0 ? QString("  max-body-size = %1\n").arg(MaxBodyBytes)
                                             : QString())
                       .toUtf8());
        file.close();
        // Its log is long; it stays in the throw-away folder.
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(folder_.filePath("influxd.log"), QIODevice::Append);
        process_.start("influxd", {"-config", config});
        if (!process_.waitForStarted(10000))
            return false;
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            if (Request("GET", "/ping", {}).first == 204)
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    void Stop() { StopServer(process_); }

    // Runs an InfluxQL statement; returns the reply's "results" array.
    QJsonArray Query(const QString& database, const QString& statement) {
        QUrlQuery query;
        query.addQueryItem("db", database);
        query.addQueryItem("epoch", "ms");
        query.addQueryItem("q", statement);
        const auto [status, body] = Request("POST", "/query", query);
        if (status != 200)
            return {};
        return QJsonDocument::fromJson(body).object().value("results").toArray();
    }

    // The rows of a SELECT as objects keyed by column name, in time order.
    QList<QJsonObject> Rows(const QString& database, const QString& statement) {
        QList<QJsonObject> rows;
        const QJsonArray results = Query(database, statement);
        for (const QJsonValue& series : results.at(0).toObject().value("series").toArray()) {
            const QJsonArray columns = series.toObject().value("columns").toArray();
            for (const QJsonValue& values : series.toObject().value("values").toArray()) {
                QJsonObject row;
                for (qsizetype i = 0; i < columns.size(); ++i)
                    row[columns[i].toString()] = values.toArray().at(i);
                rows << row;
            }
        }
        return rows;
    }

    std::pair<int, QByteArray> Request(const QByteArray& verb, const QString& path,
                                       const QUrlQuery& query) {
        QUrl url(QString("http://127.0.0.1:%1%2").arg(httpPort_).arg(path));
        url.setQuery(query);
        QNetworkRequest request(url);
        request.setTransferTimeout(10000);
        QNetworkReply* reply = network_.sendCustomRequest(request, verb);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        reply->deleteLater();
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                reply->readAll()};
    }

private:
    QTemporaryDir folder_;
    quint16 httpPort_;
    quint16 rpcPort_;
    QProcess process_;
    QNetworkAccessManager network_;
};

// The name of the user running the test: the broker keeps it instead of switching to its own
// system user, which could not write the throw-away folder.
inline QString CurrentUserName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString("root");
}

// One mosquitto broker with its own configuration on a loopback port.
class MosquittoServer {
public:
    MosquittoServer() : port_(FreeLoopbackPort()) {}
    ~MosquittoServer() { Stop(); }

    quint16 Port() const { return port_; }
    QString Folder() const { return folder_.path(); }

    // Lines added to the configuration (users, TLS) before Start().
    void AddConfig(const QString& lines) { extra_ += lines; }

    bool Start() {
        const QString config = folder_.filePath("mosquitto.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QString("listener %1 127.0.0.1\n"
                           "user %4\n"
                           "persistence true\n"
                           "persistence_location %3/\n"
                           "log_dest stderr\n"
                           "log_type error\n"
                           "%2")
                       .arg(port_)
                       .arg(extra_.isEmpty() ? "allow_anonymous true\n" : extra_)
                       .arg(folder_.path())
                       .arg(CurrentUserName())
                       .toUtf8());
        file.close();
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(folder_.filePath("mosquitto.log"), QIODevice::Append);
        // Debian puts the broker in /usr/sbin, which a user's PATH may lack.
        QString program = QStandardPaths::findExecutable("mosquitto");
        if (program.isEmpty())
            program = QStandardPaths::findExecutable("mosquitto", {"/usr/sbin", "/sbin"});
        process_.start(program.isEmpty() ? QString("mosquitto") : program, {"-c", config});
        if (!process_.waitForStarted(10000))
            return false;
        return WaitForPort(port_, 10000);
    }

    void Stop() { StopServer(process_); }
    // The broker's process, for a SIGHUP that makes it read its access list again.
    qint64 ProcessId() const { return process_.processId(); }

private:
    QTemporaryDir folder_;
    quint16 port_;
    QString extra_;
    QProcess process_;
};

} // namespace forwardtest
