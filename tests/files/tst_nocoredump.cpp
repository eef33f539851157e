#include "files/nocoredump.h"

#include <QtTest>

#include <sys/prctl.h>
#include <sys/resource.h>

class TestNoCoreDump : public QObject
{
    Q_OBJECT

private slots:
    void processMakesNoCoreDump()
    {
        // As a shell with core dumps on would start the program.
        rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_CORE, &unlimited) != 0) {
            unlimited.rlim_cur = unlimited.rlim_max = 0;
            ::getrlimit(RLIMIT_CORE, &unlimited);
        }
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);

        QVERIFY(NoCoreDump::keepSecretsOutOfCoreDumps());

        rlimit core{};
        QCOMPARE(::getrlimit(RLIMIT_CORE, &core), 0);
        QCOMPARE(core.rlim_cur, rlim_t(0));
        QCOMPARE(core.rlim_max, rlim_t(0)); // and the process cannot raise it again
        QCOMPARE(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    }
};

QTEST_GUILESS_MAIN(TestNoCoreDump)
#include "tst_nocoredump.moc"
