CREATE TABLE dismissed_provisions (
    mc_version TEXT NOT NULL,
    mc_loader INTEGER NOT NULL,
    PRIMARY KEY (mc_version, mc_loader)
);
