// The Flickr client against a server on 127.0.0.1 that recomputes the signatures.
#include "online/QtFlickr.h"
#include "online/ServiceAddresses.h"

#include "LoopbackServer.h"
#include "WaitFor.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// The test recomputes every signature from this key and secret.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kSecret = QStringLiteral("fedcba9876543210");

// Lower-case hex, the form expected in api_sig.
QString md5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Holds one requestFinished emission. If no signal arrives, the defaults stay, with id 0.
struct Finished
{
    int id = 0;
    QtfResponse response;
    QtfError error;
    void* userData = nullptr;
};

class QtFlickrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Listen());
        // The client gets addresses derived from the loopback server, so REST, upload and replace
        // calls all reach it.
        m_flickr = std::make_unique<QtFlickr>(kKey, kSecret, lumi::online::FlickrAddresses::ForServer(m_server.BaseUrl()));
    }

    void reply(const HttpReply& r)
    {
        // The reply is copied into the handler and answers every request until replaced.
        m_server.SetHandler([r](const HttpRequest&) { return std::optional<HttpReply>(r); });
    }
    // Waits for the next requestFinished.
    Finished finished()
    {
        QSignalSpy spy(m_flickr.get(), &QtFlickr::requestFinished);
        // On a timeout a default Finished is returned, so later checks fail on its values instead
        // of indexing an empty spy.
        EXPECT_TRUE(spy.wait(10000));
        Finished f;
        if (spy.isEmpty())
            return f;
        // The signal arguments are, in order: id, response, error and user data.
        f.id = spy[0][0].toInt();
        f.response = spy[0][1].value<QtfResponse>();
        f.error = spy[0][2].value<QtfError>();
        f.userData = spy[0][3].value<void*>();
        return f;
    }
    // The names of a query in the order sent.
    static QStringList names(const QByteArray& query)
    {
        QStringList list;
        // Names are kept in the order sent. A pair without '=' keeps all of its text, because
        // left(-1) returns the whole array.
        for (const QByteArray& pair : query.split('&'))
            list << QString::fromUtf8(pair.left(pair.indexOf('=')));
        return list;
    }

    LoopbackServer m_server;
    std::unique_ptr<QtFlickr> m_flickr;
};

TEST_F(QtFlickrTest, ACallIsSignedOverItsSortedArgumentsAndEndsWithTheSignature)
{
    reply(HttpReply::RspOk("<frob>abc</frob>"));
    const int id = m_flickr->get(QtfMethod(QStringLiteral("flickr.test.echo"), {{"b", "2"}, {"a", "1"}}), QtfRequest());
    // The first request on a new client gets id 1.
    EXPECT_EQ(id, 1);
    const Finished f = finished();
    EXPECT_EQ(f.id, 1);
    EXPECT_EQ(f.error.code, 0);
    EXPECT_EQ(f.error.message, QStringLiteral("No Errors"));

    ASSERT_EQ(m_server.Requests().size(), 1);
    const HttpRequest& r = m_server.Requests()[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/services/rest/");
    // Arguments are sent sorted, with api_key and method merged in, and api_sig always last.
    EXPECT_EQ(names(r.query), QStringList({"a", "api_key", "b", "method", "api_sig"}));
    // The hash covers the secret followed by each sorted name and value joined without separators:
    // secret, "a1", "api_key"+key, "b2", "methodflickr.test.echo".
    const QString expected = md5((kSecret + "a1api_key" + kKey + "b2methodflickr.test.echo").toUtf8());
    EXPECT_EQ(r.Values().value("api_sig"), expected);
    EXPECT_FALSE(r.Values().contains("auth_token")) << "no token, no auth_token";
    EXPECT_EQ(QtFlickr::Signature(kSecret, {{"b", "2"}, {"a", "1"}, {"api_key", kKey}, {"method", "flickr.test.echo"}}),
              expected);
    // Capital letters sort before small ones.
    EXPECT_EQ(QtFlickr::Signature("S", {{"b", "1"}, {"Z", "2"}}), md5("SZ2b1"));
}

// UTF-8 for the hash, percent-encoding on the wire: the server's own check passes for text
// outside Latin-1 and for characters that mean something in a query.
TEST_F(QtFlickrTest, TextOutsideAsciiAndQuerySignsVerifyOnTheServer)
{
    reply(HttpReply::RspOk(""));
    // The title mixes non-Latin-1 text with &, =, + and a literal %20, all of which must survive
    // encoding and still verify.
    const QString title = QStringLiteral("Fjällstuga – 東京 & more=+1 %20");
    m_flickr->setToken(QStringLiteral("72157-token"));
    // The caller's method and api_key are passed in to show the client overwrites them with its
    // own values.
    m_flickr->post(QtfMethod(QStringLiteral("flickr.photosets.create"),
                             {{"title", title}, {"method", "caller's"}, {"api_key", "caller's"}}),
                   QtfRequest());
    finished();
    m_flickr->get(QtfMethod(QStringLiteral("flickr.photosets.create"), {{"title", title}}), QtfRequest());
    finished();
    ASSERT_EQ(m_server.Requests().size(), 2);
    for (const HttpRequest& r : m_server.Requests()) {
        const QMap<QString, QString> values = r.Values();
        EXPECT_TRUE(LoopbackServer::FlickrSignatureValid(values, kSecret)) << r.method.constData();
        EXPECT_EQ(values.value("title"), title);
        EXPECT_EQ(values.value("method"), QStringLiteral("flickr.photosets.create")) << "the caller's is replaced";
        EXPECT_EQ(values.value("api_key"), kKey);
        EXPECT_EQ(values.value("auth_token"), QStringLiteral("72157-token"));
    }
    EXPECT_EQ(m_server.Requests()[0].method, "POST");
    // POST carries the signed arguments form-encoded in the body, with an empty query.
    EXPECT_TRUE(m_server.Requests()[0].query.isEmpty());
    EXPECT_TRUE(m_server.Requests()[0].Header("content-type").startsWith("application/x-www-form-urlencoded"));
}

TEST_F(QtFlickrTest, TheMultipartBodyIsExactApartFromItsBoundary)
{
    QTemporaryDir dir;
    // The quote and newline in the file name must not reach the Content-Disposition line.
    const QString path = dir.path() + QStringLiteral("/my \"best\"\nshot.jpg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given explicitly. These bytes include CR, LF and a dash, all of which also
    // appear in multipart framing, so an exact body match shows no reframing happened.
    const QByteArray pixels("\xff\xd8\xff\xe0 not really a jpeg \r\n--\x00\x01", 26);
    file.write(pixels);
    file.close();

    reply(HttpReply::RspOk("<photoid>4711</photoid>"));
    // The upload's "Host" is the configured value, not the address's.
    auto addresses = lumi::online::FlickrAddresses::ForServer(m_server.BaseUrl());
    addresses.uploadHost = QStringLiteral("up.flickr.example");
    m_flickr = std::make_unique<QtFlickr>(kKey, kSecret, addresses);
    m_flickr->setToken(QStringLiteral("tok"));
    QtfPhoto photo;
    photo.filePath = path;
    photo.arguments = {{"tags", QStringLiteral("Ärger \"Lumivane\"")}, {"is_public", "1"}};
    // Asking for the photoid tag makes the parser return it.
    m_flickr->upload(photo, QtfRequest({{"photoid", ""}}));
    const Finished f = finished();
    EXPECT_EQ(f.error.code, 0);
    ASSERT_EQ(f.response.tags.values("photoid").size(), 1);
    EXPECT_EQ(f.response.tags.value("photoid").text, QStringLiteral("4711"));

    ASSERT_EQ(m_server.Requests().size(), 1);
    const HttpRequest& r = m_server.Requests()[0];
    EXPECT_EQ(r.path, "/services/upload/");
    EXPECT_EQ(r.Header("host"), "up.flickr.example");
    const QByteArray type = r.Header("content-type");
    ASSERT_TRUE(type.startsWith("multipart/form-data; boundary="));
    const QByteArray b = type.mid(type.indexOf('=') + 1);
    // A boundary of at least 30 characters; its value is read from the header and reused below.
    EXPECT_GE(b.size(), 30);

    // The signed set omits api_sig and the photo itself. QMap order here matches the order the
    // text fields are sent in.
    const QMap<QString, QString> signedArgs = {{"api_key", kKey}, {"auth_token", "tok"}, {"is_public", "1"},
                                               {"tags", QStringLiteral("Ärger \"Lumivane\"")}};
    auto field = [&](const QByteArray& name, const QByteArray& value) {
        return "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    QByteArray expected;
    expected += field("api_key", kKey.toUtf8());
    expected += field("auth_token", "tok");
    expected += field("is_public", "1");
    expected += field("tags", QStringLiteral("Ärger \"Lumivane\"").toUtf8());
    expected += field("api_sig", QtFlickr::Signature(kSecret, signedArgs).toUtf8());
    // Quotes and the newline are removed from the name, leaving "my bestshot.jpg", and the photo
    // part is labelled image/jpeg.
    expected += "--" + b + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"my bestshot.jpg\"\r\n"
                           "Content-Type: image/jpeg\r\n\r\n";
    expected += pixels;
    // The closing boundary is followed by one extra CRLF.
    expected += "\r\n--" + b + "--\r\n\r\n";
    EXPECT_EQ(r.body, expected);
    EXPECT_TRUE(LoopbackServer::FlickrSignatureValid(r.Values(), kSecret));
    // Four arguments, api_sig and the photo give six parts.
    ASSERT_EQ(r.MultipartParts().size(), 6);
    EXPECT_EQ(r.MultipartParts().last().data, pixels);
}

TEST_F(QtFlickrTest, AReplacementGoesToReplaceWithPhotoIdAndANewPhotoToUploadWithout)
{
    reply(HttpReply::RspOk(""));
    QtfPhoto photo;
    // The file does not exist, yet the upload is still sent with an empty photo part.
    photo.filePath = QStringLiteral("/nonexistent/file.jpg"); // sent with an empty photo part
    // A photo_id given in the arguments is dropped on a new upload.
    photo.arguments = {{"photo_id", "forged"}};
    m_flickr->upload(photo, QtfRequest());
    finished();
    // Setting photoId switches the call to the replace address and sends this value as photo_id.
    photo.photoId = QStringLiteral("99");
    m_flickr->upload(photo, QtfRequest());
    finished();
    ASSERT_EQ(m_server.Requests().size(), 2);
    EXPECT_EQ(m_server.Requests()[0].path, "/services/upload/");
    EXPECT_FALSE(m_server.Requests()[0].Values().contains("photo_id"));
    EXPECT_EQ(m_server.Requests()[1].path, "/services/replace/");
    EXPECT_EQ(m_server.Requests()[1].Values().value("photo_id"), QStringLiteral("99"));
    for (const HttpRequest& r : m_server.Requests()) {
        EXPECT_TRUE(LoopbackServer::FlickrSignatureValid(r.Values(), kSecret));
        EXPECT_TRUE(r.MultipartParts().last().data.isEmpty());
    }
}

TEST_F(QtFlickrTest, RepliesBecomeTheRightError)
{
    struct Case
    {
        const char* why;
        HttpReply reply;
        int code;
        QString message; // empty: not compared
    };
    HttpReply notFound = HttpReply::Xml("gone");
    notFound.status = 404;
    // The mapping: 0 for success; the service's own code and message for a failure with an err
    // element; 1002 for a reply that cannot be read as an rsp; 1001 for an HTTP error status.
    const Case cases[] = {
        {"ok", HttpReply::RspOk("<perms>write</perms>"), 0, QStringLiteral("No Errors")},
        {"service failure", HttpReply::RspFail(98, "Invalid auth token"), 98, QStringLiteral("Invalid auth token")},
        {"truncated", HttpReply::Xml("<?xml version=\"1.0\"?><rsp stat=\"ok\"><perms>wri"), 1002, QString()},
        {"not XML at all", HttpReply::Xml("Service Unavailable"), 1002, QString()},
        {"another root", HttpReply::Xml("<html><body/></html>"), 1002, QStringLiteral("The file is not an RSP file.")},
        {"failure without err", HttpReply::Xml("<rsp stat=\"fail\"></rsp>"), 1002, QString()},
        {"HTTP error", notFound, 1001, QString()},
    };
    m_flickr->setToken(QStringLiteral("secret-token-123"));
    for (const Case& c : cases) {
        reply(c.reply);
        m_flickr->get(QtfMethod(QStringLiteral("flickr.auth.checkToken")), QtfRequest({{"perms", ""}}));
        const Finished f = finished();
        EXPECT_EQ(f.error.code, c.code) << c.why << ": " << f.error.message.toStdString();
        if (!c.message.isEmpty())
            EXPECT_EQ(f.error.message, c.message) << c.why;
        // The token must never be copied into an error message.
        EXPECT_FALSE(f.error.message.contains(QStringLiteral("secret-token-123"))) << c.why;
        if (c.code == 98)
            EXPECT_TRUE(f.response.tags.isEmpty());
    }
}

TEST_F(QtFlickrTest, AReplyBeyondItsBoundEndsTheCallWithANetworkError)
{
    // 512 MiB (536870912 bytes) is far beyond the 16 MB bound.
    constexpr qint64 kStream = qint64(512) << 20;
    // The bound must hold both with and without an announced Content-Length.
    for (const bool announced : {false, true}) {
        SCOPED_TRACE(announced ? "length announced" : "length not announced");
        const qint64 before = m_server.StreamedBytes();
        HttpReply endless = HttpReply::Xml("<rsp stat=\"ok\"><frob>abc</frob>");
        endless.streamBytes = kStream;
        endless.announceStream = announced;
        reply(endless);
        m_flickr->get(QtfMethod(QStringLiteral("flickr.auth.getFrob")), QtfRequest({{"frob", ""}}));
        const Finished f = finished();
        EXPECT_EQ(f.error.code, 1001);
        EXPECT_EQ(f.error.message, QStringLiteral("The service's reply is larger than 16 MB."));
        EXPECT_TRUE(f.response.tags.isEmpty());
        // The client must close the connection, and the server must have streamed less than a
        // quarter (128 MiB) of the reply.
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_server.OpenConnections() == 0; }, 30000));
        EXPECT_LT(m_server.StreamedBytes() - before, kStream / 4);
    }
}

TEST_F(QtFlickrTest, ARedirectIsNotFollowed)
{
    // Every request is answered with a 302 pointing elsewhere on the same server.
    m_server.SetHandler([](const HttpRequest&) -> std::optional<HttpReply> {
        HttpReply r;
        r.status = 302;
        r.headers.append(qMakePair(QByteArray("Location"), QByteArray("/elsewhere")));
        return r;
    });
    m_flickr->get(QtfMethod(QStringLiteral("flickr.auth.getFrob")), QtfRequest());
    const Finished f = finished();
    EXPECT_NE(f.error.code, 0);
    QTest::qWait(100);
    // Only the original request arrives, so the Location was not requested.
    EXPECT_EQ(m_server.Requests().size(), 1);
}

TEST_F(QtFlickrTest, TheFlatParserCollectsWhatWasAskedLatestFirst)
{
    reply(HttpReply::RspOk("\n<photosets>\n"
                           "<photoset id=\"11\" primary=\"5\"><title>Summer</title></photoset>\n"
                           "<photoset id=\"22\"><title>Winter</title></photoset>\n"
                           "</photosets>\n<user username=\"ann\"/>"
                           "<wrapper><title>swallowed</title></wrapper>"));
    int marker = 0;
    // Each request entry maps a tag name to comma-separated attribute names to collect. An empty
    // string collects only the text.
    m_flickr->get(QtfMethod(QStringLiteral("flickr.photosets.getList")),
                  QtfRequest({{"photoset", "id,secret"}, {"title", ""}, {"user", "username,fullname"}, {"photosets", ""},
                              {"wrapper", ""}}),
                  &marker);
    const Finished f = finished();
    EXPECT_EQ(f.userData, &marker);
    EXPECT_EQ(f.error.code, 0);
    const QList<QtfTag> sets = f.response.tags.values("photoset");
    ASSERT_EQ(sets.size(), 2);
    // Two photoset tags come back latest first, so id 22 precedes 11.
    EXPECT_EQ(sets[0].attributes.value("id"), QStringLiteral("22")) << "latest first";
    EXPECT_EQ(sets[1].attributes.value("id"), QStringLiteral("11"));
    EXPECT_TRUE(sets[1].attributes.contains("secret"));
    // An attribute that was asked for but is absent is still present, with an empty value.
    EXPECT_EQ(sets[1].attributes.value("secret"), QString());
    EXPECT_EQ(sets[0].text, QString()) << "a child right after the start tag gives no text";
    // The titles right after a photoset's start tag are consumed as its extra token.
    const QList<QtfTag> titles = f.response.tags.values("title");
    EXPECT_TRUE(titles.isEmpty()) << titles.size();
    // A line break counts as text.
    EXPECT_EQ(f.response.tags.value("photosets").text, QStringLiteral("\n")) << "white space is text";
    EXPECT_EQ(f.response.tags.value("user").attributes.value("username"), QStringLiteral("ann"));
    // A missing requested attribute on user is empty rather than absent.
    EXPECT_EQ(f.response.tags.value("user").attributes.value("fullname"), QString());
}

TEST_F(QtFlickrTest, RequestIdsCountFromOneAcrossEveryKindOfCall)
{
    reply(HttpReply::RspOk(""));
    QSignalSpy spy(m_flickr.get(), &QtFlickr::requestFinished);
    // get, post and upload share one counter, so ids 1, 2 and 3 follow in call order.
    EXPECT_EQ(m_flickr->get(QtfMethod("a"), QtfRequest()), 1);
    EXPECT_EQ(m_flickr->post(QtfMethod("b"), QtfRequest()), 2);
    EXPECT_EQ(m_flickr->upload(QtfPhoto(), QtfRequest()), 3);
    LUMI_ASSERT_SOON(spy.count() == 3);
    QSet<int> seen;
    // Completion order is not fixed, so the ids are compared as a set.
    for (const QList<QVariant>& args : spy)
        seen.insert(args[0].toInt());
    EXPECT_EQ(seen, QSet<int>({1, 2, 3}));
}

TEST_F(QtFlickrTest, TheAuthorisationAddressKeepsItsOrderAndEncodesItsValues)
{
    const QUrl url = m_flickr->authorizationUrl(QStringLiteral("72157&x=1 é"), QStringLiteral("write"));
    EXPECT_EQ(url.path(), QStringLiteral("/services/auth/"));
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    // The address keeps the order api_key, perms, frob, api_sig, while the signature still hashes
    // the names sorted (api_key, frob, perms).
    EXPECT_EQ(names(query), QStringList({"api_key", "perms", "frob", "api_sig"}));
    const QMap<QString, QString> values = HttpRequest::DecodeForm(query);
    // The &, = and blank in the frob are percent-encoded and decode back unchanged.
    EXPECT_EQ(values.value("frob"), QStringLiteral("72157&x=1 é"));
    EXPECT_EQ(values.value("api_sig"),
              md5((kSecret + "api_key" + kKey + "frob" + QStringLiteral("72157&x=1 é") + "permswrite").toUtf8()));
}

TEST(QtFlickrRules, UploadPercentBoundaryAndFileName)
{
    struct Case
    {
        qint64 sent, total;
        int percent;
    };
    // Percentages round half up: 101/200 is 50.5 and gives 51, 199/200 is 99.5 and gives 100. An
    // unknown total (-1) gives -1, and 0/0 gives 0.
    for (const Case& c : {Case{0, 200, 0}, Case{101, 200, 51}, Case{100, 200, 50}, Case{199, 200, 100},
                          Case{200, 200, 100}, Case{5, -1, -1}, Case{0, 0, 0}})
        EXPECT_EQ(QtFlickr::UploadPercent(c.sent, c.total), c.percent) << c.sent << "/" << c.total;

    // Boundaries are at least 30 alphanumeric characters, and two calls give different ones.
    const QByteArray a = QtFlickr::GenerateBoundary();
    EXPECT_GE(a.size(), 30);
    EXPECT_NE(a, QtFlickr::GenerateBoundary());
    for (char ch : a)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch))) << ch;

    // Only the base name is kept, with quotes, CR and LF removed. Non-ASCII letters stay.
    EXPECT_EQ(QtFlickr::UploadFileName(QStringLiteral("/tmp/run/a\"b\r\nc.jpg")), QStringLiteral("abc.jpg"));
    EXPECT_EQ(QtFlickr::UploadFileName(QStringLiteral("/home/ann/Bilder/Straße.tif")), QStringLiteral("Straße.tif"));
}

TEST(ServiceAddresses, HttpsOrLoopbackHttpOnly)
{
    using lumi::online::IsAllowedServiceAddress;
    struct Case
    {
        const char* address;
        bool allowed;
    };
    for (const Case& c : {Case{"https://api.flickr.com/services/rest/", true}, Case{"http://127.0.0.1:8080/x", true},
                          Case{"http://[::1]:99/", true}, Case{"http://localhost/", true},
                          Case{"http://api.flickr.com/services/rest/", false}, Case{"http://127.0.0.1.evil.example/", false},
                          Case{"ftp://127.0.0.1/", false}, Case{"/services/rest/", false}, Case{"", false}})
        EXPECT_EQ(IsAllowedServiceAddress(QUrl(QString::fromLatin1(c.address))), c.allowed) << c.address;

    QSettings().setValue(QStringLiteral("OnlineServices/FlickrREST"), QStringLiteral("http://api.example.com/rest/"));
    QSettings().setValue(QStringLiteral("OnlineServices/FlickrUpload"), QStringLiteral("http://127.0.0.1:4000/up"));
    QSettings().setValue(QStringLiteral("OnlineServices/NewsFeed"), QStringLiteral("https://feeds.example/x.xml"));
    const auto addresses = lumi::online::FlickrAddresses::FromSettings();
    EXPECT_EQ(addresses.rest, lumi::online::FlickrAddresses::Defaults().rest) << "plain http elsewhere is refused";
    // The accepted upload address gains a trailing slash, and uploadHost becomes its host and
    // port.
    EXPECT_EQ(addresses.upload, QUrl(QStringLiteral("http://127.0.0.1:4000/up/")));
    EXPECT_EQ(addresses.uploadHost, QStringLiteral("127.0.0.1:4000"));
    EXPECT_EQ(lumi::online::MessageFeedAddress(), QUrl(QStringLiteral("https://feeds.example/x.xml")));
    // This test has no fixture TearDown, so it removes its own settings group.
    QSettings().remove(QStringLiteral("OnlineServices"));
}

} // namespace
