#include <QTest>
class tst_ScaleSpace : public QObject { Q_OBJECT private slots: void placeholder() {} };
QTEST_GUILESS_MAIN(tst_ScaleSpace)
#include "tst_scalespace.moc"
