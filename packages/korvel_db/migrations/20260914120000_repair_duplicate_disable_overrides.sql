-- A "disabled" override of a package that still has an enabled copy in the
-- cluster was written for an older copy, not by the user.
DELETE FROM cluster_bundle_overrides
WHERE override_type = 'disabled'
  AND EXISTS (
      SELECT 1
      FROM cluster_artifacts ca
      WHERE ca.cluster_id = cluster_bundle_overrides.cluster_id
        AND ca.package_id = cluster_bundle_overrides.package_id
        AND ca.enabled = 1
  );
