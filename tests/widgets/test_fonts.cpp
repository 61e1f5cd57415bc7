// Which faces of the layout a system lacks: the Windows face or its stand-in counts, the shared
// fallback after them does not.
#include "widgets/fonts.h"

#include <QTest>

class TestFonts : public QObject {
    Q_OBJECT
private slots:
    void missingFaces_data();
    void missingFaces();
};

void TestFonts::missingFaces_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("missing");
    const QStringList all = {"微软雅黑 (fonts-noto-cjk)", "宋体 (fonts-arphic-uming)",
                             "楷体 (fonts-arphic-ukai)", "MS Sans Serif (fonts-wine)"};
    QTest::newRow("none") << QStringList{} << all;
    QTest::newRow("Windows faces") << QStringList{"Microsoft YaHei", "SimSun", "KaiTi", "MS Sans Serif"}
                                   << QStringList{};
    QTest::newRow("Debian stand-ins")
        << QStringList{"Noto Sans CJK SC", "AR PL UMing CN", "AR PL UKai CN", "Tahoma"} << QStringList{};
    // fonts-noto-cjk alone: every text has a CJK face, but 宋体, 楷体 and the dialog face lose
    // their widths
    QTest::newRow("Noto only") << QStringList{"Noto Sans CJK SC", "Noto Sans Mono CJK SC"}
                               << QStringList{"宋体 (fonts-arphic-uming)", "楷体 (fonts-arphic-ukai)",
                                              "MS Sans Serif (fonts-wine)"};
    QTest::newRow("Liberation is no Tahoma")
        << QStringList{"Noto Sans CJK SC", "AR PL UMing CN", "AR PL UKai CN", "Liberation Sans"}
        << QStringList{"MS Sans Serif (fonts-wine)"};
    QTest::newRow("Chinese names") << QStringList{"微软雅黑", "宋体", "楷体", "Microsoft Sans Serif"}
                                   << QStringList{};
}

void TestFonts::missingFaces()
{
    QFETCH(QStringList, installed);
    QFETCH(QStringList, missing);
    QCOMPARE(Fonts::missingFaces([&](const QString& family) { return installed.contains(family); }), missing);
}

QTEST_GUILESS_MAIN(TestFonts)
#include "test_fonts.moc"
