#include "patience.h"

#include <stbhost/console.h>
#include <stbhost/host.h>
#include <stbhost/machine.h>
#include <stbhost/options.h>
#include <stbhost/session.h>
#include <stbhost/stopsignal.h>

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>

#include <csignal>
#include <cstdio>
#include <limits>
#include <memory>
#include <thread>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

using namespace analytics;
using namespace stbanalytics::delivery;
using namespace stbhost;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct CloseFile
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};

using File = std::unique_ptr<std::FILE, CloseFile>;

/// What has been written to the file.
QByteArray contents(std::FILE *file)
{
    QByteArray result;
    std::fflush(file);
    std::rewind(file);
    char piece[4096];
    while (size_t const length = std::fread(piece, 1, sizeof piece, file))
        result.append(piece, static_cast<qsizetype>(length));
    return result;
}

/// A terminal of so many columns; null where there is none to be had.
class Terminal
{
public:
    explicit Terminal(int columns)
    {
        winsize const size{24, static_cast<unsigned short>(columns), 0, 0};
        int its = -1;
        if (openpty(&m_ours, &its, nullptr, nullptr, &size) != 0)
            return;
        termios mode{};
        tcgetattr(its, &mode);
        cfmakeraw(&mode);
        tcsetattr(its, TCSANOW, &mode);
        m_stream.reset(fdopen(its, "w"));
        std::setvbuf(m_stream.get(), nullptr, _IONBF, 0);
    }
    Terminal(Terminal const &) = delete;
    Terminal &operator=(Terminal const &) = delete;
    ~Terminal() { close(m_ours); }

    std::FILE *stream() const { return m_stream.get(); }

    /// Nothing more is written to it.
    void closeStream() { m_stream.reset(); }

    /// What has been written to it since the last call; waits for so many bytes, or until nothing comes any more.
    QByteArray written(qsizetype size)
    {
        QByteArray result;
        char piece[4096];
        pollfd readable{m_ours, POLLIN, 0};
        while (result.size() < size && poll(&readable, 1, 10'000) > 0) {
            ssize_t const length = read(m_ours, piece, sizeof piece);
            if (length <= 0)
                break;
            result.append(piece, static_cast<qsizetype>(length));
        }
        return result;
    }

    /// Whether that has been written to it since the last call.
    bool shows(QByteArray const &expected)
    {
        QByteArray const shown = written(expected.size());
        if (shown != expected)
            qWarning() << "shown:" << shown << "expected:" << expected;
        return shown == expected;
    }

private:
    int m_ours = -1;
    File m_stream;
};

struct KeepPackages : IPackageSender
{
    void send(QByteArray const &package, bool) override { packages.append(package); }

    QList<QByteArray> packages;
};

/// A session whose delivery, clock, signal and chance are the test's. A wait takes no time.
class World
{
public:
    explicit World(Options const &options, qint64 drawn = 59'999, std::FILE *stream = nullptr)
        : m_file(std::tmpfile())
        , m_machine(m_root.path(), [] { return InterfaceAddresses(); })
        , host(m_machine, m_sender)
        , m_options(options)
        , m_console(stream ? stream : m_file.get())
    {
        session.emplace(host, m_options, m_console,
                        SessionContext{[this] {
                                           if (++m_looks > 100'000)
                                               qFatal("the session goes on without end");
                                           return delivery;
                                       },
                                       [this] {
                                           ++deliveryStops;
                                           atStop();
                                       },
                                       [this](std::chrono::milliseconds time) { return wait(time); },
                                       [this] { return now; },
                                       [this, drawn](qint64 bound) {
                                           drawnBelow = bound;
                                           return drawn;
                                       }});
    }

    /// Goes on until then.
    bool goOnUntil(std::chrono::milliseconds time) { return session->goesOnAfter(begin + time); }

    std::chrono::milliseconds elapsed() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now - begin);
    }

    void reportLow() { host.report(EventType::KivoAuth, EventPriority::Low, 5ms, {}); }

    /// The events of each package since the last call, such as "kivo_auth system_status".
    QStringList takeTypes()
    {
        QStringList types;
        for (QJsonArray const &events : takeEvents()) {
            QStringList words;
            for (QJsonValue const event : events)
                words.append(event[QLatin1String("event_id")].toString().section(QLatin1Char('/'), 0, 0));
            types.append(words.join(QLatin1Char(' ')));
        }
        return types;
    }

    /// The events of each package since the last call.
    QList<QJsonArray> takeEvents()
    {
        QList<QJsonArray> events;
        for (QByteArray const &package : m_sender.packages)
            events.append(QJsonDocument::fromJson(package)[QLatin1String("events")].toArray());
        m_sender.packages.clear();
        return events;
    }

    /// What it has said.
    QByteArray said() const { return contents(m_file.get()); }

    Clock::time_point const begin{1000h};
    Clock::time_point now = begin;
    DeliveryState delivery;
    QList<std::chrono::milliseconds> waits;
    std::function<void()> atWait = [] {};
    std::function<void()> atStop = [] {};
    std::optional<std::chrono::milliseconds> signal; ///< When one comes.
    int deliveryStops = 0;
    qint64 drawnBelow = 0;

private:
    bool wait(std::chrono::milliseconds time)
    {
        waits.append(time);
        if (waits.size() > 10'000)
            qFatal("the session waits without end");
        now += time;
        atWait();
        bool const arrives = signal && elapsed() >= *signal;
        if (arrives)
            signal.reset();
        return arrives;
    }

    int m_looks = 0;
    QTemporaryDir m_root;
    File m_file;
    Machine m_machine;
    KeepPackages m_sender;

public:
    Host host;

private:
    Options m_options;
    Console m_console;

public:
    std::optional<Session> session;
};

Options deliveryOptions()
{
    Options options;
    options.delivery.emplace().link.url = QUrl(QStringLiteral("http://box:secret@collector.example/packages"));
    return options;
}

/// A collector that answers each request the same.
class Collector
{
public:
    explicit Collector(QByteArray const &answer)
    {
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("no port: %s", qPrintable(m_server.errorString()));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, answer] {
            QTcpSocket *const socket = m_server.nextPendingConnection();
            QObject::connect(
                socket, &QTcpSocket::readyRead, socket, [this, socket, answer, read = QByteArray()]() mutable {
                    read += socket->readAll();
                    qsizetype const end = read.indexOf("\r\n\r\n");
                    QByteArray const name = "\r\ncontent-length: ";
                    qsizetype const length = read.toLower().indexOf(name) + name.size();
                    if (end < 0
                        || read.size() - end - 4 < read.mid(length, read.indexOf('\r', length) - length).toInt())
                        return;
                    QJsonArray const packages
                        = QJsonDocument::fromJson(read.mid(end + 4))[QLatin1String("packages")].toArray();
                    for (QJsonValue const package : packages)
                        events.append(static_cast<int>(
                            package[QLatin1String("package")][QLatin1String("events")].toArray().size()));
                    read.clear();
                    socket->write(answer);
                });
        });
    }

    quint16 port() const { return m_server.serverPort(); }

    QList<int> events; ///< How many each package had.

private:
    QTcpServer m_server;
};

constexpr char const *taken = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";

struct Run
{
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

/// A host that delivers, on a spool of its own.
class DeliveringHost
{
public:
    explicit DeliveringHost(Collector const &collector, QStringList const &arguments = {},
                            QString const &user = QString())
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QString());
        process.setProcessEnvironment(environment);
        url = QStringLiteral("http://") + user + QStringLiteral("127.0.0.1:%1/packages").arg(collector.port());
        // STBHOST is a command: a program for another processor is run by an emulator.
        for (char const *word : {STBHOST})
            m_command.append(QString::fromLocal8Bit(word));
        m_command << QStringLiteral("--collector") << url << QStringLiteral("--spool")
                  << m_folder.filePath(QStringLiteral("spool")) << QStringLiteral("--spread") << QStringLiteral("0")
                  << QStringLiteral("--linger") << QStringLiteral("1000000") << QStringLiteral("--flush")
                  << QStringLiteral("1000000") << arguments;
    }
    DeliveringHost(DeliveringHost const &) = delete;
    DeliveringHost &operator=(DeliveringHost const &) = delete;
    ~DeliveringHost()
    {
        process.kill();
        process.waitForFinished();
    }

    /// Runs it to its end, which a host that waits for what never comes does not reach.
    Run run(QByteArray const &input = {})
    {
        process.start(m_command.first(), m_command.mid(1));
        process.write(input);
        process.closeWriteChannel();
        if (!QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, patience())
            || process.exitStatus() != QProcess::NormalExit)
            return {};
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }

    QProcess process;
    QString url;

private:
    QTemporaryDir m_folder;
    QStringList m_command;
};

/// In a child: nobody reads its output.
void closeOutput()
{
    int ends[2];
    if (pipe(ends) == 0) {
        close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
    }
}

QByteArray const mediumLine = R"({"event":"search_result","priority":"medium","time":5,"values":{"Query":"sea"}})";

} // namespace

class tst_Session : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstFlushIsDrawn_data();
    void firstFlushIsDrawn();
    void chanceIsTheSystems();
    void flushesAreAsFarApart();
    void nothingToFlush();
    void goesOnAfter_data();
    void goesOnAfter();
    void goesOnAfterALongTime();
    void stopIsKept();

    void losses_data();
    void losses();
    void lossesAreToldAgain();

    void finish_data();
    void finish();
    void finishFlushes();
    void finishSays_data();
    void finishSays();
    void progress_data();
    void progress();
    void progressOnATerminal();

    void consoleWithoutTerminal();
    void consoleOnTerminal();
    void narrowTerminal();
    void consoleIsForAllThreads();

    void samplesWaitForTheFlush();
    void oneLineInTheEnd();
    void wrongAddress();
    void wrongLine();
    void closedOutput();
    void closedOutputEndsIt();
    void partOfALine();
    void nextScriptIsNotBegun();
};

void tst_Session::firstFlushIsDrawn_data()
{
    QTest::addColumn<int>("drawn");
    QTest::newRow("0") << 0;
    QTest::newRow("100") << 100;
    QTest::newRow("30000") << 30'000;
    QTest::newRow("59900") << 59'900;
}

/// Boxes that are started together flush at phases of their own.
void tst_Session::firstFlushIsDrawn()
{
    QFETCH(int, drawn);
    Options options = deliveryOptions();
    options.flush = 60s;
    World world(options, drawn);
    QCOMPARE(world.drawnBelow, qint64(60'000));
    world.reportLow();
    std::optional<std::chrono::milliseconds> flushed;
    world.atWait = [&] {
        if (!flushed && world.host.pendingEvents() == 0)
            flushed = world.elapsed() - world.waits.last();
    };
    QVERIFY(world.goOnUntil(60s));
    QVERIFY(flushed);
    QCOMPARE(flushed->count(), drawn);
    QCOMPARE(world.takeTypes(), QStringList(QStringLiteral("kivo_auth system_status")));
}

void tst_Session::chanceIsTheSystems()
{
    sigset_t signals;
    pthread_sigmask(SIG_BLOCK, nullptr, &signals);
    StopSignal const stop;
    pthread_sigmask(SIG_SETMASK, &signals, nullptr);
    DeliverySender sender({});
    SessionContext const context = contextOf(sender, stop);
    QSet<qint64> drawn;
    for (int i = 0; i < 1000; ++i)
        drawn.insert(context.randomBelow(4));
    // One that never comes in a thousand is one in 10 to the power of 124.
    QCOMPARE(drawn, QSet<qint64>({0, 1, 2, 3}));
}

void tst_Session::flushesAreAsFarApart()
{
    Options options = deliveryOptions();
    options.flush = 60s;
    World world(options, 1000);
    QList<std::chrono::milliseconds> flushes;
    world.atWait = [&] {
        if (world.host.pendingEvents() == 0) {
            flushes.append(world.elapsed() - world.waits.last());
            world.reportLow();
        }
    };
    world.reportLow();
    QVERIFY(world.goOnUntil(150s));
    QCOMPARE(flushes, QList<std::chrono::milliseconds>({1000ms, 61'000ms, 121'000ms}));
}

void tst_Session::nothingToFlush()
{
    World world(deliveryOptions(), 0);
    QVERIFY(world.goOnUntil(200s));
    QCOMPARE(world.takeTypes(), QStringList());
    QCOMPARE(world.session->finish(), QString());
    QCOMPARE(world.takeTypes(), QStringList());
}

void tst_Session::goesOnAfter_data()
{
    QTest::addColumn<int>("until");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("misconfigured");
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<int>("elapsed");

    constexpr int never = 1'000'000'000;
    QTest::newRow("a time that is past") << -1000 << never << never << true << 0;
    QTest::newRow("now") << 0 << never << never << true << 0;
    QTest::newRow("less than a look apart") << 30 << never << never << true << 30;
    QTest::newRow("some looks apart") << 1030 << never << never << true << 1030;
    QTest::newRow("a signal") << 100'000 << 500 << never << false << 500;
    QTest::newRow("a signal that was there before") << 0 << 0 << never << false << 0;
    QTest::newRow("a wrong address") << 100'000 << never << 500 << false << 500;
    QTest::newRow("a wrong address that was known before") << 0 << never << 0 << false << 0;
}

void tst_Session::goesOnAfter()
{
    QFETCH(int, until);
    QFETCH(int, signal);
    QFETCH(int, misconfigured);
    QFETCH(bool, goesOn);
    QFETCH(int, elapsed);

    World world(deliveryOptions());
    world.signal = std::chrono::milliseconds(signal);
    world.atWait = [&] {
        if (world.elapsed().count() >= misconfigured)
            world.delivery.misconfiguration = QStringLiteral("HTTP 404");
    };
    QCOMPARE(world.goOnUntil(std::chrono::milliseconds(until)), goesOn);
    QCOMPARE(world.elapsed().count(), elapsed);
}

/// It looks after delivery all the while.
void tst_Session::goesOnAfterALongTime()
{
    World world(deliveryOptions());
    QVERIFY(world.goOnUntil(1050ms));
    QCOMPARE(world.waits, QList<std::chrono::milliseconds>(10, 100ms) << 50ms);
}

void tst_Session::stopIsKept()
{
    World world(deliveryOptions());
    world.signal = 500ms;
    QVERIFY(!world.goOnUntil(2s));
    QVERIFY(!world.signal);
    QVERIFY(!world.goOnUntil(4s));
    QCOMPARE(world.elapsed().count(), 500);
}

void tst_Session::losses_data()
{
    QTest::addColumn<Losses>("losses");
    QTest::addColumn<QByteArray>("details");
    // clang-format off
    QTest::newRow("quota")   << Losses{3, 0, 0, 0} << QByteArray(R"({"lost_to_age":0,"lost_to_damage":0,"lost_to_quota":3,"refused":0})");
    QTest::newRow("age")     << Losses{0, 3, 0, 0} << QByteArray(R"({"lost_to_age":3,"lost_to_damage":0,"lost_to_quota":0,"refused":0})");
    QTest::newRow("damage")  << Losses{0, 0, 3, 0} << QByteArray(R"({"lost_to_age":0,"lost_to_damage":3,"lost_to_quota":0,"refused":0})");
    QTest::newRow("refused") << Losses{0, 0, 0, 3} << QByteArray(R"({"lost_to_age":0,"lost_to_damage":0,"lost_to_quota":0,"refused":3})");
    QTest::newRow("all")     << Losses{1, 2, 3, 4} << QByteArray(R"({"lost_to_age":2,"lost_to_damage":3,"lost_to_quota":1,"refused":4})");
    // clang-format on
}

void tst_Session::losses()
{
    QFETCH(Losses, losses);
    QFETCH(QByteArray, details);
    World world(deliveryOptions(), 0);
    world.delivery.losses = losses;
    QVERIFY(world.goOnUntil(0s));
    QList<QJsonArray> const packages = world.takeEvents();
    QCOMPARE(packages.size(), 1);
    QCOMPARE(packages.first().size(), 1);
    QJsonObject const event = packages.first().first().toObject();
    QVERIFY(event[QLatin1String("event_id")].toString().startsWith(QLatin1String("kivo_error/")));
    QCOMPARE(event[QLatin1String("kivo_module_name")], QJsonValue(QStringLiteral("delivery")));
    QCOMPARE(event[QLatin1String("error_reason")], QJsonValue(QStringLiteral("packages_lost")));
    QCOMPARE(QJsonDocument(event[QLatin1String("error_details")].toObject()).toJson(QJsonDocument::Compact), details);
}

/// One report costs a full spool a package: there is another only when there is news, and the collector takes
/// something.
void tst_Session::lossesAreToldAgain()
{
    Options options = deliveryOptions();
    options.flush = 60s;
    World world(options, 0);
    QStringList const one{QStringLiteral("kivo_error")};
    auto const toldAt = [&](std::chrono::milliseconds time) {
        world.goOnUntil(time);
        return world.takeTypes();
    };
    QCOMPARE(toldAt(0s), QStringList());
    world.delivery.losses.quota = 1;
    QCOMPARE(toldAt(61s), one);
    world.delivery.losses.quota = 2;
    QCOMPARE(toldAt(121s), QStringList());
    world.delivery.sent = 1;
    QCOMPARE(toldAt(181s), one);
    world.delivery.sent = 2;
    QCOMPARE(toldAt(241s), QStringList());
    world.delivery.losses.refused = 1;
    QCOMPARE(toldAt(301s), one);
    // The report of a refusal is of the same sums.
    world.delivery.sent = 3;
    QCOMPARE(toldAt(361s), QStringList());
}

void tst_Session::finish_data()
{
    QTest::addColumn<int>("pending");
    QTest::addColumn<int>("delivered");
    QTest::addColumn<int>("nextAttempt");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("misconfigured");
    QTest::addColumn<int>("elapsed");

    constexpr int never = 1'000'000'000;
    QTest::newRow("nothing is pending") << 0 << never << -1 << never << never << 0;
    QTest::newRow("until it is delivered") << 3 << 1000 << -1 << never << never << 1000;
    QTest::newRow("for as long as it may") << 3 << never << -1 << never << never << 5000;
    QTest::newRow("for an attempt that comes in time") << 3 << never << 4999 << never << never << 5000;
    QTest::newRow("not for an attempt that comes at the end") << 3 << never << 5000 << never << never << 0;
    QTest::newRow("not for an attempt that comes later") << 3 << never << 60'000 << never << never << 0;
    QTest::newRow("until another signal") << 3 << never << -1 << 400 << never << 400;
    QTest::newRow("until the address proves wrong") << 3 << never << -1 << never << 600 << 600;
}

/// How long it lingers.
void tst_Session::finish()
{
    QFETCH(int, pending);
    QFETCH(int, delivered);
    QFETCH(int, nextAttempt);
    QFETCH(int, signal);
    QFETCH(int, misconfigured);
    QFETCH(int, elapsed);

    Options options = deliveryOptions();
    options.linger = 5s;
    World world(options);
    world.delivery.pending = pending;
    if (nextAttempt >= 0)
        world.delivery.nextAttempt = world.begin + std::chrono::milliseconds(nextAttempt);
    world.signal = std::chrono::milliseconds(signal);
    world.atWait = [&] {
        if (world.elapsed().count() >= delivered)
            world.delivery.pending = 0;
        if (world.elapsed().count() >= misconfigured)
            world.delivery.misconfiguration = QStringLiteral("HTTP 404");
    };
    world.session->finish();
    QCOMPARE(world.elapsed().count(), elapsed);
    QCOMPARE(world.deliveryStops, 1);
}

void tst_Session::finishFlushes()
{
    World world(deliveryOptions());
    world.reportLow();
    QCOMPARE(world.session->finish(), QString());
    QCOMPARE(world.takeTypes(), QStringList(QStringLiteral("kivo_auth system_status")));
}

void tst_Session::finishSays_data()
{
    QTest::addColumn<DeliveryState>("state");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QByteArray>("summary");

    DeliveryState state;
    state.taken = 21;
    state.sent = 13;
    state.refused = 8;
    state.failedAttempts = 34;
    state.losses = {1, 2, 3, 9};
    QByteArray const summary
        = "stbhost: 1 events, 21 packages: 13 sent, 0 pending, 8 refused, 6 lost; 34 attempts failed\n";
    QTest::newRow("all is well") << state << QString() << summary;

    DeliveryState unsaved = state;
    unsaved.pending = 5;
    unsaved.unsaved = 4;
    QByteArray pending = summary;
    QTest::newRow("the disk is full") << unsaved << QStringLiteral("4 packages are lost: the spool cannot be written")
                                      << pending.replace("0 pending", "5 pending");

    // The password of the URL is nobody's affair.
    state.misconfiguration = QStringLiteral("HTTP 401 Who are you?");
    QTest::newRow("the address is wrong")
        << state << QStringLiteral("http://box@collector.example/packages: HTTP 401 Who are you?") << summary;
}

void tst_Session::finishSays()
{
    QFETCH(DeliveryState, state);
    QFETCH(QString, problem);
    QFETCH(QByteArray, summary);

    for (bool const isQuiet : {false, true}) {
        Options options = deliveryOptions();
        options.isQuiet = isQuiet;
        options.linger = 0ms;
        World world(options);
        world.host.report(EventType::KivoAuth, EventPriority::Medium, 5ms, {});
        // What counts is what has become of it when delivery has ended.
        world.atStop = [&] { world.delivery = state; };
        QCOMPARE(world.session->finish(), problem);
        QCOMPARE(world.said(), isQuiet ? QByteArray() : summary);
    }
}

void tst_Session::progress_data()
{
    QTest::addColumn<DeliveryState>("state");
    QTest::addColumn<QByteArray>("text");
    DeliveryState state;
    state.taken = 3;
    state.pending = 3;
    QByteArray const text = "0 events, 3 packages: 0 sent, 3 pending, 0 refused, 0 lost; 0 attempts failed";
    QTest::newRow("on its way") << state << text;
    state.nextAttempt = Clock::time_point(1000h) + 10s + 2100ms;
    QTest::newRow("waiting") << state << text + "; next in 3 s";
    state.failure = QStringLiteral("Nobody is there");
    QTest::newRow("waiting after a failure") << state << text + "; next in 3 s: Nobody is there";
    state.nextAttempt.reset();
    QTest::newRow("after a failure") << state << text + ": Nobody is there";
}

/// A line every ten seconds, where there is no terminal.
void tst_Session::progress()
{
    QFETCH(DeliveryState, state);
    QFETCH(QByteArray, text);

    World world(deliveryOptions());
    world.delivery = state;
    world.goOnUntil(10s);
    QCOMPARE(world.said(), QByteArray());
    world.goOnUntil(10'001ms);
    QCOMPARE(world.said(), text + '\n');
    world.delivery = {};
    world.goOnUntil(20s);
    QCOMPARE(world.said(), text + '\n');
    world.goOnUntil(20'001ms);
    QCOMPARE(world.said(), text + "\n0 events, 0 packages: 0 sent, 0 pending, 0 refused, 0 lost; 0 attempts failed\n");

    Options quiet = deliveryOptions();
    quiet.isQuiet = true;
    World silent(quiet);
    silent.delivery = state;
    silent.goOnUntil(30s);
    QCOMPARE(silent.said(), QByteArray());
}

/// The status is there at every look, while it lingers too, and has gone when the summary comes.
void tst_Session::progressOnATerminal()
{
    Terminal terminal(120);
    if (!terminal.stream())
        QSKIP("no terminal can be had: /dev/ptmx cannot be opened");
    World world(deliveryOptions(), 59'999, terminal.stream());
    auto const text = [](int pending) {
        return "\r\x1b[K0 events, 0 packages: 0 sent, " + QByteArray::number(pending)
            + " pending, 0 refused, 0 lost; 0 attempts failed";
    };
    world.delivery.pending = 5;
    world.goOnUntil(0s);
    QVERIFY(terminal.shows(text(5)));
    world.delivery.pending = 4;
    world.atWait = [&] { world.delivery.pending = world.waits.size() > 3 ? 0 : 3; };
    world.session->finish();
    QVERIFY(terminal.shows(
        text(4) + text(3)
        + "\r\x1b[Kstbhost: 0 events, 0 packages: 0 sent, 0 pending, 0 refused, 0 lost; 0 attempts failed\n"));
}

void tst_Session::consoleWithoutTerminal()
{
    File const file(std::tmpfile());
    {
        Console console(file.get());
        QVERIFY(!console.isTerminal());
        console.setStatus(QStringLiteral("a status"));
        console.line(QStringLiteral("line ö"));
        QCOMPARE(console.write("text"), 4);
    }
    QCOMPARE(contents(file.get()), "line ö\ntext");
}

void tst_Session::consoleOnTerminal()
{
    Terminal terminal(40);
    if (!terminal.stream())
        QSKIP("no terminal can be had: /dev/ptmx cannot be opened");
    {
        Console console(terminal.stream());
        QVERIFY(console.isTerminal());
        console.line(QStringLiteral("before"));
        QVERIFY(terminal.shows("before\n"));
        console.setStatus(QStringLiteral("status 1"));
        QVERIFY(terminal.shows("\r\x1b[Kstatus 1"));
        // What is there is not written again.
        console.setStatus(QStringLiteral("status 1"));
        console.setStatus(QStringLiteral("status 2"));
        QVERIFY(terminal.shows("\r\x1b[Kstatus 2"));
        console.line(QStringLiteral("between"));
        QVERIFY(terminal.shows("\r\x1b[Kbetween\nstatus 2"));
        console.setStatus({});
        QVERIFY(terminal.shows("\r\x1b[K"));
        console.line(QStringLiteral("after"));
        QVERIFY(terminal.shows("after\n"));
        console.setStatus(QStringLiteral("the last"));
        QVERIFY(terminal.shows("\r\x1b[Kthe last"));
    }
    QVERIFY(terminal.shows("\r\x1b[K"));
}

/// A status never takes two lines.
void tst_Session::narrowTerminal()
{
    for (int const columns : {10, 0}) {
        Terminal terminal(columns);
        if (!terminal.stream())
            QSKIP("no terminal can be had: /dev/ptmx cannot be opened");
        Console console(terminal.stream());
        console.setStatus(QString(100, QLatin1Char('x')));
        // One of no columns is one that does not know them.
        QVERIFY(terminal.shows("\r\x1b[K" + QByteArray(columns == 0 ? 79 : 9, 'x')));
    }
}

/// Each line is whole, and the status below it the one that was set last.
void tst_Session::consoleIsForAllThreads()
{
    constexpr int count = 20'000;
    Terminal terminal(40);
    if (!terminal.stream())
        QSKIP("no terminal can be had: /dev/ptmx cannot be opened");
    QByteArray written;
    std::thread reading([&] { written = terminal.written(std::numeric_limits<qsizetype>::max()); });
    {
        Console console(terminal.stream());
        std::thread lines([&] {
            for (int number = 1; number <= count; ++number)
                console.line(QStringLiteral("line %1").arg(number));
        });
        for (int number = 1; number <= count; ++number)
            console.setStatus(QStringLiteral("status %1").arg(number));
        lines.join();
        console.line(QStringLiteral("last"));
    }
    terminal.closeStream();
    reading.join();

    QByteArray const end = "\r\x1b[Klast\nstatus 20000\r\x1b[K";
    QVERIFY2(written.endsWith(end), written.right(100).constData());
    written.chop(end.size());
    QList<QByteArray> const pieces = written.split('\r');
    int line = 0;
    int status = 0;
    for (QByteArray const &piece : pieces) {
        QByteArray text = piece.startsWith("\x1b[K") ? piece.mid(3) : piece;
        while (text.startsWith("line ")) {
            QCOMPARE(text.left(text.indexOf('\n')), "line " + QByteArray::number(++line));
            text = text.mid(text.indexOf('\n') + 1);
        }
        // Below a line there is the status that was there before.
        if (text == "status " + QByteArray::number(status + 1))
            ++status;
        else
            QCOMPARE(text, status == 0 ? QByteArray() : "status " + QByteArray::number(status));
    }
    QCOMPARE(line, count);
    QCOMPARE(status, count);
}

/// Samples are of low priority, and go together.
void tst_Session::samplesWaitForTheFlush()
{
    Collector collector(taken);
    DeliveringHost host(collector,
                        {QStringLiteral("--live"), QStringLiteral("--count"), QStringLiteral("3"),
                         QStringLiteral("--interval"), QStringLiteral("0.001")});
    Run const run = host.run();
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output, QByteArray());
    QCOMPARE(collector.events, QList<int>({1, 4}));
}

/// No line for each event stands between a status and the next.
void tst_Session::oneLineInTheEnd()
{
    Collector collector(taken);
    DeliveringHost host(collector);
    Run const run = host.run(mediumLine + '\n' + mediumLine);
    QCOMPARE(run.errors, "stbhost: 2 events, 2 packages: 2 sent, 0 pending, 0 refused, 0 lost; 0 attempts failed\n");
    QCOMPARE(run.exitCode, 0);
}

/// The host says what is wrong at once, though the next sample is far away, and does not say the password.
void tst_Session::wrongAddress()
{
    Collector collector("HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n\r\nnothing");
    DeliveringHost host(collector, {QStringLiteral("--live"), QStringLiteral("--interval"), QStringLiteral("1000000")},
                        QStringLiteral("box:secret@"));
    Run const run = host.run();
    QByteArray const address = "http://box@127.0.0.1:" + QByteArray::number(collector.port()) + "/packages";
    QVERIFY2(run.errors.endsWith("stbhost: " + address + ": HTTP 404 nothing\n"), run.errors.constData());
    QVERIFY(!run.errors.contains("secret"));
    QCOMPARE(run.exitCode, 1);
}

void tst_Session::wrongLine()
{
    Collector collector(taken);
    DeliveringHost host(collector, {QStringLiteral("--quiet")});
    Run const run = host.run("no\n" + mediumLine);
    QCOMPARE(run.errors, "<stdin>:1: not JSON: illegal value near column 1\n");
    QCOMPARE(collector.events, QList<int>({1}));
    QCOMPARE(run.exitCode, 1);
}

/// Packages are delivered all the same, but somebody was to have them on standard output.
void tst_Session::closedOutput()
{
    Collector collector(taken);
    DeliveringHost host(collector, {QStringLiteral("--echo")});
    host.process.setChildProcessModifier(closeOutput);
    Run const run = host.run(mediumLine);
    QCOMPARE(run.errors,
             "stbhost: 1 events, 1 packages: 1 sent, 0 pending, 0 refused, 0 lost; 0 attempts failed\n"
             "stbhost: standard output: Broken pipe\n");
    QCOMPARE(run.exitCode, 1);
}

/// Without a collector there is nothing left to do then.
void tst_Session::closedOutputEndsIt()
{
    QProcess process;
    QStringList command;
    for (char const *word : {STBHOST})
        command.append(QString::fromLocal8Bit(word));
    process.setChildProcessModifier(closeOutput);
    process.start(command.first(),
                  command.mid(1) << QStringLiteral("--quiet") << QStringLiteral("--live")
                                 << QStringLiteral("--interval") << QStringLiteral("1000000"));
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.readAllStandardError(), "stbhost: standard output: Broken pipe\n");
    QCOMPARE(process.exitCode(), 1);
}

/// A signal that comes while a line is incomplete ends the host: what is there of the line is taken for all of it.
void tst_Session::partOfALine()
{
    QProcess process;
    QStringList command;
    for (char const *word : {STBHOST})
        command.append(QString::fromLocal8Bit(word));
    process.setReadChannel(QProcess::StandardError);
    process.start(command.first(), command.mid(1) << QStringLiteral("--quiet"));
    // The two come in one piece. After a line that is wrong the host asks for no signal before it reads on.
    process.write("no\n" + mediumLine);
    QVERIFY(process.waitForReadyRead());
    process.terminate();
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.readAllStandardError(), "<stdin>:1: not JSON: illegal value near column 1\n");
    QCOMPARE(process.readAllStandardOutput().count('\n'), 1);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
}

void tst_Session::nextScriptIsNotBegun()
{
    QTemporaryDir folder;
    QString const path = folder.filePath(QStringLiteral("script.jsonl"));
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(mediumLine);
    script.close();
    QProcess process;
    QStringList command;
    for (char const *word : {STBHOST})
        command.append(QString::fromLocal8Bit(word));
    process.start(command.first(),
                  command.mid(1) << QStringLiteral("--quiet") << QStringLiteral("--pace") << QStringLiteral("1000000")
                                 << path << path);
    QVERIFY(process.waitForReadyRead());
    process.terminate();
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.readAllStandardOutput().count('\n'), 1);
    QCOMPARE(process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_Session)
#include "tst_session.moc"
