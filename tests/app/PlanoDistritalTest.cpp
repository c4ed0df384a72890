// "Plano distrital" in the results window: the election's own plan first,
// then the others of its kind; another plan puts the table and the map in
// that plan's districts and the method in the title (which heads printouts
// and workbooks); the own plan brings the election's file back.
#include "AppTestSupport.h"

#include "TestSupport.h"
#include "app/IVelaMapa.h"
#include "app/InfoTableForm.h"
#include "app/VelaMapaFrame.h"
#include "app/VelaMapaHost.h"
#include "app/VelaPlanoDistrital.h"

#include <QComboBox>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Districts the server's rows name, each once.
std::set<int64_t> Districts(TOvdaResultadosServer& server) {
    std::set<int64_t> out;
    TField& d = server.FieldByName("Distrito");
    for (server.First(); !server.Eof(); server.Next())
        out.insert(d.AsInteger());
    return out;
}

TEST(PlanoDistrital, ShowsTheElectionInAnotherPlansDistricts) {
    if (!std::filesystem::exists(SampleDir() + "/config.xml")) NO_SAMPLE_DATA();
    TestApplication();
    auto dm = SampleDataModule();
    int key = -1;
    for (const TCatalogueEntry& e : dm->ElectionsOfKind(teGobernador))
        if (e.Anio == 1999) key = e.Key;
    ASSERT_GE(key, 0);
    TInfoTableForm form(*dm, nullptr, VelaMapaFrameFactory());
    const QString caption = QStringLiteral("Gobernador, 1999");
    form.InitializeMe(dm->GetNombreTabla(key), {}, key, caption);
    QComboBox& plans = *form.Ui().PlanoDistrital->Combo();
    ASSERT_EQ(plans.count(), 3);
    EXPECT_EQ(plans.itemText(0), QStringLiteral("LOC1980"));
    EXPECT_EQ(plans.itemText(2), QStringLiteral("LOC2001"));
    EXPECT_EQ(Districts(form.ResServerRef()).size(), 18u);
    auto* frame = qobject_cast<TVelaMapaFrame*>(form.Mapa()->Widget());
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(form.Mapa()->MapPicture().isNull());
    EXPECT_FALSE(frame->Map().HasLevel(slDistrital)); // the plan of 1980 has no district layer, ...

    form.Ui().PlanoDistrital->Select(QStringLiteral("LOC2001"));
    ASSERT_NE(form.Ui().PlanoDistrital->Reagregado(), nullptr);
    EXPECT_EQ(Districts(form.ResServerRef()).size(), 24u);
    EXPECT_TRUE(form.windowTitle().contains(
        QStringLiteral("Calculado por secciones con los distritos del plano LOC2001")));
    EXPECT_TRUE(form.windowTitle().contains(QStringLiteral("Estimado")));
    form.SetResultTabIndex(tbCartografia);
    EXPECT_FALSE(form.Mapa()->MapPicture().isNull());
    EXPECT_TRUE(frame->Map().HasLevel(slDistrital)); // ... the plan of 2001 has
    const TOvdaColumnasItem* distrito = dm->colListGlobalDefs.GetOvdaColumnasByName("Distrito");
    ASSERT_NE(distrito, nullptr);
    EXPECT_EQ(distrito->LookupList()[4], "Distrito 4. Quenara de los Altos (estimado)");

    form.Ui().PlanoDistrital->Select(QStringLiteral("LOC1980"));
    EXPECT_EQ(form.Ui().PlanoDistrital->Reagregado(), nullptr);
    EXPECT_EQ(form.ActiveDataSet(), dm->GetClientDataSet(dm->GetNombreTabla(key)));
    EXPECT_EQ(Districts(form.ResServerRef()).size(), 18u);
    EXPECT_EQ(form.windowTitle(), caption);
    EXPECT_EQ(plans.count(), 3);
    EXPECT_FALSE(form.Mapa()->MapPicture().isNull());
    EXPECT_FALSE(frame->Map().HasLevel(slDistrital));
}

} // namespace
