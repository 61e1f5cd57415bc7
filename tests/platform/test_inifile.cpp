#include <QTest>
class TestIniFile : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestIniFile)
#include "test_inifile.moc"
