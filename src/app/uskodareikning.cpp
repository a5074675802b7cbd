#include "app/uskodareikning.h"

#include "reportui/showreport.h"

TfrmSkodaReikning *frmSkodaReikning = nullptr;

TfrmSkodaReikning::TfrmSkodaReikning()
    : DBConnection(this)
    , SQLQuery1(this)
    , SQLTransaction1(this)
    , Datasource1(this)
    , frReport1(this)
    , frDBDataSet1(this)
{
    setupUi(this);
    Position = TPosition::poDesktopCenter;
    applyStoredSettings();

    // Every component has its settings; now each finishes loading in the stored order:
    // the connection opens "db", the query begins the transaction and runs, and the
    // transaction, already begun, does nothing more.
    DBConnection.Loaded();
    SQLQuery1.Loaded();
    SQLTransaction1.Loaded();

    bind(Button1, &QPushButton::clicked, &TfrmSkodaReikning::Button1Click);
    bind(Button2, &QPushButton::clicked, &TfrmSkodaReikning::Button2Click);
    OnCreate = handle(&TfrmSkodaReikning::FormCreate);
}

void TfrmSkodaReikning::applyStoredSettings()
{
    // Templates name the components by these names.
    DBConnection.setObjectName(QStringLiteral("DBConnection"));
    SQLQuery1.setObjectName(QStringLiteral("SQLQuery1"));
    SQLTransaction1.setObjectName(QStringLiteral("SQLTransaction1"));
    Datasource1.setObjectName(QStringLiteral("Datasource1"));

    DBConnection.SetConnected(true);
    DBConnection.LoginPrompt = false;
    DBConnection.DatabaseName = QStringLiteral("db");
    DBConnection.KeepConnection = false;
    DBConnection.Transaction = &SQLTransaction1;
    DBConnection.CharSet = QStringLiteral("latin1");

    SQLQuery1.IndexName = QStringLiteral("DEFAULT_ORDER");
    SQLQuery1.FieldDefs = {{QStringLiteral("pcode"), ftString, 255, -1},
                           {QStringLiteral("name"), ftString, 255, -1}};
    SQLQuery1.SetActive(true);
    SQLQuery1.Database = &DBConnection;
    SQLQuery1.Transaction = &SQLTransaction1;
    SQLQuery1.SQL = QStringList{QStringLiteral("select pcode, name from postalcode")};

    SQLTransaction1.SetActive(true);
    SQLTransaction1.Action = caNone;
    SQLTransaction1.Database = &DBConnection;

    Datasource1.DataSet = &SQLQuery1;

    frReport1.Dataset = &frDBDataSet1;
    frDBDataSet1.DataSet = &SQLQuery1;
}

void TfrmSkodaReikning::Button1Click()
{
    Close();
}

void TfrmSkodaReikning::Button2Click()
{
    ShowReport(frReport1);
}

void TfrmSkodaReikning::FormCreate()
{
    frReport1.LoadFromFile(QStringLiteral("reikningur.lrf"));
}
