SET LOCAL search_path = ck;

-- The quota a write into a zone counts against, for those who may write the
-- zone: the zone owner's, or in a public zone the writer's. A user's usage
-- is the live field bytes of the records of their zones and of the public
-- records they made, their blobs' bytes and those of the public blobs they
-- uploaded.
CREATE OR REPLACE FUNCTION owner_quota(zone BIGINT, OUT quota BIGINT, OUT used BIGINT)
  LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = ck, pg_temp
  AS $$
  DECLARE
    target RECORD;
  BEGIN
    IF NOT ck.may_write(zone) THEN RETURN; END IF;
    SELECT z.env, CASE WHEN z.owner_id = 0 THEN ck.me() ELSE z.owner_id END AS payer
      INTO target FROM ck.zones z WHERE z.zone_pk = zone;
    IF NOT FOUND OR target.payer IS NULL THEN RETURN; END IF;
    SELECT quota_bytes INTO quota FROM ck.users WHERE user_id = target.payer;
    IF quota IS NULL THEN RETURN; END IF;
    used := (SELECT coalesce(sum(r.field_bytes), 0) FROM ck.records r
               JOIN ck.zones z ON z.zone_pk = r.zone_pk
               WHERE z.env = target.env AND z.owner_id = target.payer AND r.deleted = 0)
          + (SELECT coalesce(sum(r.field_bytes), 0) FROM ck.records r
               JOIN ck.zones z ON z.zone_pk = r.zone_pk
               WHERE z.env = target.env AND z.owner_id = 0 AND r.created_by = target.payer
                 AND r.deleted = 0)
          + (SELECT coalesce(sum(size), 0) FROM ck.blobs
               WHERE env = target.env AND owner_id = target.payer)
          + (SELECT coalesce(sum(size), 0) FROM ck.blobs
               WHERE env = target.env AND owner_id = 0 AND uploader_id = target.payer);
  END
  $$;

CREATE INDEX IF NOT EXISTS records_creator ON records (zone_pk, created_by) WHERE deleted = 0;
CREATE INDEX IF NOT EXISTS blobs_uploader ON blobs (env, owner_id, uploader_id);
