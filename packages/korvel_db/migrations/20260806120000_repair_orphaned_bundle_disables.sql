-- A "removed" override for a package that the cluster holds under another
-- bundle speaks for a package the user kept; it goes first, so that step two
-- no longer sees it.
DELETE FROM cluster_bundle_overrides
WHERE override_type = 'removed'
  AND EXISTS (
      SELECT 1
      FROM cluster_artifacts ca
      WHERE ca.cluster_id = cluster_bundle_overrides.cluster_id
        AND ca.package_id = cluster_bundle_overrides.package_id
        AND ca.bundle_name IS NOT NULL
        AND ca.bundle_name <> cluster_bundle_overrides.bundle_name
  );

-- A bundle file that is off with nothing recording a user's choice for its
-- package, under any bundle of the cluster, goes back on.
UPDATE cluster_artifacts
SET enabled = 1
WHERE bundle_name IS NOT NULL
  AND package_id IS NOT NULL
  AND enabled = 0
  AND NOT EXISTS (
      SELECT 1
      FROM cluster_bundle_overrides o
      WHERE o.cluster_id = cluster_artifacts.cluster_id
        AND o.package_id = cluster_artifacts.package_id
        AND o.override_type IN ('disabled', 'removed')
  );
