-- Tables of the talent server. Loading this file twice is harmless.
-- Every column has a default so that other programs and tests can insert rows
-- naming only the columns they care about.

SET NAMES utf8mb4;

-- ---------------------------------------------------------------- dictionaries

CREATE TABLE IF NOT EXISTS info_talent_age_bracket (
  age_aid               BIGINT       NOT NULL AUTO_INCREMENT,
  age_bracket_discribe  VARCHAR(64)  NOT NULL DEFAULT '',
  PRIMARY KEY (age_aid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='age brackets a talent can choose';

CREATE TABLE IF NOT EXISTS info_talent_skilled_area (
  skilled_id     BIGINT       NOT NULL AUTO_INCREMENT,
  skilled_areas  VARCHAR(64)  NOT NULL DEFAULT '',
  PRIMARY KEY (skilled_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='fields of expertise';

CREATE TABLE IF NOT EXISTS info_product_type (
  product_type_id  BIGINT       NOT NULL AUTO_INCREMENT,
  product_type     VARCHAR(64)  NOT NULL DEFAULT '',
  PRIMARY KEY (product_type_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='product categories';

CREATE TABLE IF NOT EXISTS info_task_stage (
  task_stage_id  BIGINT       NOT NULL,
  task_stage     VARCHAR(64)  NOT NULL DEFAULT '',
  PRIMARY KEY (task_stage_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='names of the stages of a task';

CREATE TABLE IF NOT EXISTS info_sectask_stage (
  task_stage_id  BIGINT       NOT NULL,
  task_stage     VARCHAR(64)  NOT NULL DEFAULT '',
  PRIMARY KEY (task_stage_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='names of the stages of a sales task';

CREATE TABLE IF NOT EXISTS info_bank (
  id    BIGINT       NOT NULL AUTO_INCREMENT,
  name  VARCHAR(64)  NOT NULL DEFAULT '',
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='banks for withdrawals';

CREATE TABLE IF NOT EXISTS info_message (
  id    BIGINT        NOT NULL AUTO_INCREMENT,
  text  VARCHAR(512)  NOT NULL DEFAULT '',
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='message templates, addressed by message_id';

CREATE TABLE IF NOT EXISTS info_third_platform (
  platform_id          BIGINT        NOT NULL,
  platform_name        VARCHAR(64)   NOT NULL DEFAULT '',
  platform_icon        VARCHAR(512)  NOT NULL DEFAULT '',
  platform_table_name  VARCHAR(64)   NOT NULL DEFAULT '',
  PRIMARY KEY (platform_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='social-media platforms';

-- Time limits of the automatic steps, in whole hours.
CREATE TABLE IF NOT EXISTS info_auto_task (
  auto_task_id          BIGINT  NOT NULL AUTO_INCREMENT,
  sign_in_offline       BIGINT  NOT NULL DEFAULT 0,
  sign_in_virtual       BIGINT  NOT NULL DEFAULT 0,
  review_in_mv          BIGINT  NOT NULL DEFAULT 0,
  review_unlimited      BIGINT  NOT NULL DEFAULT 0,
  postreview            BIGINT  NOT NULL DEFAULT 0,
  case_close            BIGINT  NOT NULL DEFAULT 0,
  invalid               BIGINT  NOT NULL DEFAULT 0,
  draft_default_in_pic  BIGINT  NOT NULL DEFAULT 0,
  draft_default_in_mv   BIGINT  NOT NULL DEFAULT 0,
  script_default        BIGINT  NOT NULL DEFAULT 0,
  link_breach           BIGINT  NOT NULL DEFAULT 0,
  case_close_default    BIGINT  NOT NULL DEFAULT 0,
  selectioninvalid      BIGINT  NOT NULL DEFAULT 0,
  PRIMARY KEY (auto_task_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='sets of automatic deadlines (hours)';

-- ---------------------------------------------------------------- talents

-- unproven_phone_number: the number this server copied into talent_phone_number from the
-- talent's own typing (a default address, the profile) while no sign-in has proven it for
-- the talent. The stored talent_phone_number counts as proven whenever it differs from
-- this column, so the default '' means proven: rows inserted without the column, and
-- numbers written by other programs, sign in by phone as before. Sign-ins by phone (SMS
-- code, WeChat phone number) match only a proven number. An existing table gets it with
--   ALTER TABLE brovik_talent_info ADD COLUMN unproven_phone_number VARCHAR(32) NOT NULL DEFAULT '';
CREATE TABLE IF NOT EXISTS brovik_talent_info (
  id                   VARCHAR(32)    NOT NULL,
  talent_wx_openid     VARCHAR(128)   NOT NULL DEFAULT '',
  avatar               VARCHAR(512)   NOT NULL DEFAULT '',
  talent_wx_nickname   VARCHAR(128)   NOT NULL DEFAULT '',
  income               DECIMAL(12,2)  NOT NULL DEFAULT 0,
  withdrawing          DECIMAL(12,2)  NOT NULL DEFAULT 0,
  canwithdraw          DECIMAL(12,2)  NOT NULL DEFAULT 0,
  withdrawed           DECIMAL(12,2)  NOT NULL DEFAULT 0,
  point                BIGINT         NOT NULL DEFAULT 0,
  talent_phone_number  VARCHAR(32)    NOT NULL DEFAULT '',
  talent_age_bracket   INT            NOT NULL DEFAULT 0,
  talent_nationality   INT            NOT NULL DEFAULT 0,
  visit_store_region   BIGINT         NOT NULL DEFAULT 0,
  is_bind_info         TINYINT        NOT NULL DEFAULT 0,
  is_bind_account      TINYINT        NOT NULL DEFAULT 0,
  is_bind_location     TINYINT        NOT NULL DEFAULT 0,
  is_bind_bank         TINYINT        NOT NULL DEFAULT 0,
  in_blacklist         INT            NOT NULL DEFAULT 0,
  task_all             BIGINT         NOT NULL DEFAULT 0,
  task_apply           BIGINT         NOT NULL DEFAULT 0,
  task_execute         BIGINT         NOT NULL DEFAULT 0,
  task_end             BIGINT         NOT NULL DEFAULT 0,
  create_date          DATETIME       NULL DEFAULT NULL,
  last_login_date      DATETIME       NULL DEFAULT NULL,
  apply_num            BIGINT         NOT NULL DEFAULT 0,
  user_type            INT            NOT NULL DEFAULT 0,
  unproven_phone_number VARCHAR(32)   NOT NULL DEFAULT '',
  PRIMARY KEY (id),
  KEY idx_talent_wx_openid (talent_wx_openid),
  KEY idx_talent_phone_number (talent_phone_number)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='one row per talent';

CREATE TABLE IF NOT EXISTS brovik_platform_account_info (
  account_id             BIGINT        NOT NULL AUTO_INCREMENT,
  talent_id              VARCHAR(32)   NOT NULL DEFAULT '',
  platform_id            BIGINT        NOT NULL DEFAULT 0,
  platform_nickname      VARCHAR(128)  NOT NULL DEFAULT '',
  platform_type          VARCHAR(64)   NOT NULL DEFAULT '',
  home_page_url          VARCHAR(512)  NOT NULL DEFAULT '',
  fans_count             BIGINT        NOT NULL DEFAULT 0,
  home_page_capture_url  VARCHAR(512)  NOT NULL DEFAULT '',
  bind_date              DATETIME      NULL DEFAULT NULL,
  deleted                TINYINT       NOT NULL DEFAULT 0,
  updated_at             DATETIME      NULL DEFAULT NULL,
  updated_person         INT           NOT NULL DEFAULT 0,
  updated_admin_id       VARCHAR(32)   NOT NULL DEFAULT '',
  PRIMARY KEY (account_id),
  KEY idx_talent_platform (talent_id, platform_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='social-media accounts of talents';

CREATE TABLE IF NOT EXISTS brovik_talent_delivery_address (
  address_id     BIGINT        NOT NULL AUTO_INCREMENT,
  talent_id      VARCHAR(32)   NOT NULL DEFAULT '',
  region_code    BIGINT        NOT NULL DEFAULT 0,
  detail_addr    VARCHAR(512)  NOT NULL DEFAULT '',
  phone_number   VARCHAR(32)   NOT NULL DEFAULT '',
  receiver_name  VARCHAR(128)  NOT NULL DEFAULT '',
  default_tag    TINYINT       NOT NULL DEFAULT 0,
  PRIMARY KEY (address_id),
  KEY idx_talent_id (talent_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='delivery addresses for samples';

CREATE TABLE IF NOT EXISTS brovvik_talent_bank (
  id                 BIGINT        NOT NULL AUTO_INCREMENT,
  talent_id          VARCHAR(32)   NOT NULL DEFAULT '',
  name               VARCHAR(128)  NOT NULL DEFAULT '',
  phone              VARCHAR(32)   NOT NULL DEFAULT '',
  bank               VARCHAR(128)  NOT NULL DEFAULT '',
  bank_card_number   VARCHAR(64)   NOT NULL DEFAULT '',
  bank_open_address  BIGINT        NOT NULL DEFAULT 0,
  alipay_number      VARCHAR(128)  NOT NULL DEFAULT '',
  alipay_real_name   VARCHAR(128)  NOT NULL DEFAULT '',
  alipay_card_id     VARCHAR(64)   NOT NULL DEFAULT '',
  bank_card_id       VARCHAR(64)   NOT NULL DEFAULT '',
  create_at          DATETIME      NULL DEFAULT NULL,
  update_at          DATETIME      NULL DEFAULT NULL,
  PRIMARY KEY (id),
  UNIQUE KEY uk_talent_id (talent_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='payout account, one per talent';

CREATE TABLE IF NOT EXISTS brovvik_talent_point_record (
  id                BIGINT        NOT NULL AUTO_INCREMENT,
  talent_id         VARCHAR(32)   NOT NULL DEFAULT '',
  point_income      BIGINT        NOT NULL DEFAULT 0,
  income_source     VARCHAR(255)  NOT NULL DEFAULT '',
  income_source_id  BIGINT        NOT NULL DEFAULT 0,
  income_at         DATETIME      NULL DEFAULT NULL,
  PRIMARY KEY (id),
  KEY idx_talent_id (talent_id),
  KEY idx_talent_income_at (talent_id, income_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='points entries';

CREATE TABLE IF NOT EXISTS brovvik_talent_income (
  id               BIGINT         NOT NULL AUTO_INCREMENT,
  talent_id        VARCHAR(32)    NOT NULL DEFAULT '',
  project_id       VARCHAR(64)    NOT NULL DEFAULT '',
  selection_id     VARCHAR(64)    NOT NULL DEFAULT '',
  task_id          VARCHAR(64)    NOT NULL DEFAULT '',
  sectask_id       VARCHAR(64)    NOT NULL DEFAULT '',
  brand_name       VARCHAR(128)   NOT NULL DEFAULT '',
  task_name        VARCHAR(255)   NOT NULL DEFAULT '',
  team_id          VARCHAR(32)    NOT NULL DEFAULT '',
  income           DECIMAL(12,2)  NOT NULL DEFAULT 0,
  income_type      TINYINT        NOT NULL DEFAULT 0,
  withdraw_status  TINYINT        NOT NULL DEFAULT 0,
  income_at        DATETIME       NULL DEFAULT NULL,
  withdraw_at      DATETIME       NULL DEFAULT NULL,
  photo_url        VARCHAR(512)   NOT NULL DEFAULT '',
  type             TINYINT        NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY idx_talent_id (talent_id),
  KEY idx_talent_withdraw_status (talent_id, withdraw_status),
  KEY idx_task_id (task_id),
  KEY idx_sectask_id (sectask_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='income items of talents';

CREATE TABLE IF NOT EXISTS brovvik_withdraw_record (
  withdraw_id      VARCHAR(64)    NOT NULL,
  talent_id        VARCHAR(32)    NOT NULL DEFAULT '',
  withdraw_amount  DECIMAL(12,2)  NOT NULL DEFAULT 0,
  amount_payable   DECIMAL(12,2)  NOT NULL DEFAULT 0,
  pay_point        BIGINT         NOT NULL DEFAULT 0,
  income_id_list   TEXT           NOT NULL DEFAULT '',
  receive_info     TEXT           NOT NULL DEFAULT '',
  status           TINYINT        NOT NULL DEFAULT 0,
  bank_type        TINYINT        NOT NULL DEFAULT 0,
  submit_at        DATETIME       NULL DEFAULT NULL,
  withdraw_at      DATETIME       NULL DEFAULT NULL,
  PRIMARY KEY (withdraw_id),
  KEY idx_talent_id (talent_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='withdrawal requests';

CREATE TABLE IF NOT EXISTS brovvik_message_info (
  id            BIGINT        NOT NULL AUTO_INCREMENT,
  message_id    BIGINT        NOT NULL DEFAULT 0,
  message_type  TINYINT       NOT NULL DEFAULT 0,
  talent_id     VARCHAR(32)   NOT NULL DEFAULT '',
  project_name  VARCHAR(255)  NOT NULL DEFAULT '',
  created_at    DATETIME      NULL DEFAULT NULL,
  is_readed     TINYINT       NOT NULL DEFAULT 0,
  is_deleted    TINYINT       NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY idx_talent_id (talent_id),
  KEY idx_talent_unread (talent_id, is_readed),
  KEY idx_talent_listed (talent_id, is_deleted, created_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='messages to talents';

CREATE TABLE IF NOT EXISTS brovvik_talent_team (
  id                 BIGINT         NOT NULL AUTO_INCREMENT,
  team_id            VARCHAR(32)    NOT NULL DEFAULT '',
  talent_id          VARCHAR(32)    NOT NULL DEFAULT '',
  leader_tid         VARCHAR(32)    NOT NULL DEFAULT '',
  project_id         VARCHAR(64)    NOT NULL DEFAULT '',
  selection_id       VARCHAR(64)    NOT NULL DEFAULT '',
  project_type       TINYINT        NOT NULL DEFAULT 0,
  project_name       VARCHAR(255)   NOT NULL DEFAULT '',
  project_photo      VARCHAR(512)   NOT NULL DEFAULT '',
  platform           INT            NOT NULL DEFAULT 0,
  team_status        TINYINT        NOT NULL DEFAULT 0,
  num_apply          BIGINT         NOT NULL DEFAULT 0,
  num_apply_success  BIGINT         NOT NULL DEFAULT 0,
  num_end            BIGINT         NOT NULL DEFAULT 0,
  point_income       BIGINT         NOT NULL DEFAULT 0,
  money_income       DECIMAL(16,6)  NOT NULL DEFAULT 0,
  create_at          DATETIME       NULL DEFAULT NULL,
  end_at             DATETIME       NULL DEFAULT NULL,
  PRIMARY KEY (id),
  KEY idx_team_id (team_id),
  KEY idx_talent_id (talent_id),
  KEY idx_leader_tid (leader_tid),
  KEY idx_project_id (project_id),
  KEY idx_selection_id (selection_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='talent teams';

CREATE TABLE IF NOT EXISTS brovvik_team_reward_config (
  id             BIGINT    NOT NULL AUTO_INCREMENT,
  project_type   TINYINT   NOT NULL DEFAULT 0,
  platform       INT       NOT NULL DEFAULT 0,
  task_form      INT       NOT NULL DEFAULT 0,
  content_form   INT       NOT NULL DEFAULT 0,
  reward_reason  INT       NOT NULL DEFAULT 0,
  point          BIGINT    NOT NULL DEFAULT 0,
  money          BIGINT    NOT NULL DEFAULT 0,
  create_at      DATETIME  NULL DEFAULT NULL,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='team leader rewards';

-- The two token columns are secrets of the talent's Kuaishou account.
CREATE TABLE IF NOT EXISTS platform_kuaishou_user_info (
  id              BIGINT        NOT NULL AUTO_INCREMENT,
  open_id         VARCHAR(128)  NOT NULL DEFAULT '',
  platform_id     BIGINT        NOT NULL DEFAULT 0,
  talent_id       VARCHAR(32)   NOT NULL DEFAULT '',
  code            VARCHAR(255)  NOT NULL DEFAULT '',
  access_token    VARCHAR(512)  NOT NULL DEFAULT '',
  refresh_token   VARCHAR(512)  NOT NULL DEFAULT '',
  nick_name       VARCHAR(128)  NOT NULL DEFAULT '',
  head_uri        VARCHAR(512)  NOT NULL DEFAULT '',
  fan             BIGINT        NOT NULL DEFAULT 0,
  expired         TINYINT(1)    NOT NULL DEFAULT 0,
  sale_num_30day  BIGINT        NOT NULL DEFAULT 0,
  sale_num_total  BIGINT        NOT NULL DEFAULT 0,
  create_time     DATETIME      NULL DEFAULT NULL,
  update_time     DATETIME      NULL DEFAULT NULL,
  PRIMARY KEY (id),
  KEY idx_talent_id (talent_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='bound Kuaishou accounts';

-- ---------------------------------------------------------------- projects and tasks

CREATE TABLE IF NOT EXISTS project_info (
  project_id            VARCHAR(64)    NOT NULL,
  project_name          VARCHAR(255)   NOT NULL DEFAULT '',
  project_status        TINYINT        NOT NULL DEFAULT 0,
  project_type          TINYINT        NOT NULL DEFAULT 0,
  project_platform      TINYINT        NOT NULL DEFAULT 0,
  project_form          TINYINT        NOT NULL DEFAULT 0,
  talent_type           VARCHAR(255)   NOT NULL DEFAULT '',
  recruit_ddl           DATETIME       NULL DEFAULT NULL,
  content_type          TINYINT        NOT NULL DEFAULT 0,
  project_detail        TEXT           NOT NULL DEFAULT '',
  apply_num             BIGINT         NOT NULL DEFAULT 0,
  recruit_num           BIGINT         NOT NULL DEFAULT 0,
  enterprise_id         VARCHAR(64)    NOT NULL DEFAULT '',
  product_id            BIGINT         NOT NULL DEFAULT 0,
  created_at            DATETIME       NULL DEFAULT NULL,
  updated_at            DATETIME       NULL DEFAULT NULL,
  fee_form              VARCHAR(64)    NOT NULL DEFAULT '',
  auto_fail_at          DATETIME       NULL DEFAULT NULL,
  auto_task_id          BIGINT         NOT NULL DEFAULT 0,
  auto_default_id       BIGINT         NOT NULL DEFAULT 0,
  payment_amount        DECIMAL(12,2)  NOT NULL DEFAULT 0,
  pay_at                DATETIME       NULL DEFAULT NULL,
  auto_script_break_at  DATETIME       NULL DEFAULT NULL,
  auto_sketch_break_at  DATETIME       NULL DEFAULT NULL,
  fail_reason           INT            NOT NULL DEFAULT 0,
  pass_at               DATETIME       NULL DEFAULT NULL,
  finish_at             DATETIME       NULL DEFAULT NULL,
  estimated_cost        DECIMAL(12,2)  NOT NULL DEFAULT 0,
  is_read               TINYINT        NOT NULL DEFAULT 0,
  settlement_amount     DECIMAL(12,2)  NOT NULL DEFAULT 0,
  product_snap          TEXT           NOT NULL DEFAULT '',
  product_photo_snap    TEXT           NOT NULL DEFAULT '',
  submit_at             DATETIME       NULL DEFAULT NULL,
  PRIMARY KEY (project_id),
  KEY idx_enterprise_id (enterprise_id),
  KEY idx_status (project_status),
  KEY idx_catalogue_page (project_type, project_status, recruit_ddl, project_id, fail_reason, fee_form,
                          project_platform, project_form, project_name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='content-seeding projects';

CREATE TABLE IF NOT EXISTS recruit_strategy (
  recruit_strategy_id  BIGINT         NOT NULL AUTO_INCREMENT,
  fee_form             TINYINT        NOT NULL DEFAULT 0,
  strategy_id          BIGINT         NOT NULL DEFAULT 0,
  followers_low        BIGINT         NOT NULL DEFAULT 0,
  followers_up         BIGINT         NOT NULL DEFAULT 0,
  recruit_number       BIGINT         NOT NULL DEFAULT 0,
  offer                DECIMAL(12,2)  NOT NULL DEFAULT 0,
  t_offer              DECIMAL(12,2)  NOT NULL DEFAULT 0,
  project_id           VARCHAR(64)    NOT NULL DEFAULT '',
  service_charge       DECIMAL(12,2)  NOT NULL DEFAULT 0,
  selected_number      BIGINT         NOT NULL DEFAULT 0,
  waiting_number       BIGINT         NOT NULL DEFAULT 0,
  delivered_number     BIGINT         NOT NULL DEFAULT 0,
  signed_number        BIGINT         NOT NULL DEFAULT 0,
  max_offer            BIGINT         NOT NULL DEFAULT 0,
  min_offer            BIGINT         NOT NULL DEFAULT 0,
  fan_number           BIGINT         NOT NULL DEFAULT 0,
  play_number          BIGINT         NOT NULL DEFAULT 0,
  like_number          BIGINT         NOT NULL DEFAULT 0,
  collect_number       BIGINT         NOT NULL DEFAULT 0,
  comment_number       BIGINT         NOT NULL DEFAULT 0,
  finish_number        BIGINT         NOT NULL DEFAULT 0,
  total_offer          DECIMAL(12,2)  NOT NULL DEFAULT 0,
  PRIMARY KEY (recruit_strategy_id),
  KEY idx_project_strategy (project_id, strategy_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='recruitment tiers of projects';

-- The column strategyId keeps its mixed-case name.
CREATE TABLE IF NOT EXISTS info_pricing_strategy (
  id              BIGINT         NOT NULL AUTO_INCREMENT,
  project_type    TINYINT        NOT NULL DEFAULT 0,
  strategyId      VARCHAR(64)    NOT NULL DEFAULT '',
  fee_form        TINYINT        NOT NULL DEFAULT 0,
  platform        INT            NOT NULL DEFAULT 0,
  fans_low        BIGINT         NOT NULL DEFAULT 0,
  fans_up         BIGINT         NOT NULL DEFAULT 0,
  service_charge  DECIMAL(12,2)  NOT NULL DEFAULT 0,
  base_offer      DECIMAL(12,2)  NOT NULL DEFAULT 0,
  status          TINYINT        NOT NULL DEFAULT 0,
  service_rate    BIGINT         NOT NULL DEFAULT 0,
  update_id       BIGINT         NOT NULL DEFAULT 0,
  update_at       DATETIME       NULL DEFAULT NULL,
  create_at       DATETIME       NULL DEFAULT NULL,
  PRIMARY KEY (id),
  KEY idx_lookup (project_type, fee_form, platform)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='price list of the service';

CREATE TABLE IF NOT EXISTS project_photo (
  project_photo_id  BIGINT        NOT NULL AUTO_INCREMENT,
  photo_url         VARCHAR(512)  NOT NULL DEFAULT '',
  photo_uid         VARCHAR(128)  NOT NULL DEFAULT '',
  project_id        VARCHAR(64)   NOT NULL DEFAULT '',
  file_name         VARCHAR(255)  NOT NULL DEFAULT '',
  PRIMARY KEY (project_photo_id),
  KEY idx_project_id (project_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='pictures of projects';

CREATE TABLE IF NOT EXISTS brovvik_project_collect_info (
  collection_id  BIGINT       NOT NULL AUTO_INCREMENT,
  talent_id      VARCHAR(32)  NOT NULL DEFAULT '',
  project_id     VARCHAR(64)  NOT NULL DEFAULT '',
  create_time    DATETIME     NULL DEFAULT NULL,
  `delete`       TINYINT      NOT NULL DEFAULT 0,
  PRIMARY KEY (collection_id),
  KEY idx_talent_project (talent_id, project_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='favourite projects of talents';

CREATE TABLE IF NOT EXISTS brovik_task_info (
  task_id                    VARCHAR(32)    NOT NULL,
  project_id                 VARCHAR(64)    NOT NULL DEFAULT '',
  talent_id                  VARCHAR(32)    NOT NULL DEFAULT '',
  account_id                 BIGINT         NOT NULL DEFAULT 0,
  strategy_id                BIGINT         NOT NULL DEFAULT 0,
  talent_platform_info_snap  TEXT           NOT NULL DEFAULT '',
  talent_personal_info_snap  TEXT           NOT NULL DEFAULT '',
  talent_post_addr_snap      TEXT           NOT NULL DEFAULT '',
  task_reward                DECIMAL(12,2)  NOT NULL DEFAULT 0,
  settle_amount              DECIMAL(12,2)  NOT NULL DEFAULT 0,
  all_payment                DECIMAL(12,2)  NOT NULL DEFAULT 0,
  real_payment               DECIMAL(12,2)  NOT NULL DEFAULT 0,
  service_rate               BIGINT         NOT NULL DEFAULT 0,
  service_charge             DECIMAL(12,2)  NOT NULL DEFAULT 0,
  fee_form                   TINYINT        NOT NULL DEFAULT 0,
  err_break_rate             BIGINT         NOT NULL DEFAULT 0,
  script_break_rate          BIGINT         NOT NULL DEFAULT 0,
  sketch_break_rate          BIGINT         NOT NULL DEFAULT 0,
  link_break_rate            BIGINT         NOT NULL DEFAULT 0,
  data_break_rate            BIGINT         NOT NULL DEFAULT 0,
  task_stage                 TINYINT        NOT NULL DEFAULT 0,
  task_status                TINYINT        NOT NULL DEFAULT 0,
  logistics_status           TINYINT        NOT NULL DEFAULT 0,
  script_status              TINYINT UNSIGNED NOT NULL DEFAULT 0,
  sketch_status              TINYINT UNSIGNED NOT NULL DEFAULT 0,
  link_status                TINYINT UNSIGNED NOT NULL DEFAULT 0,
  data_status                TINYINT UNSIGNED NOT NULL DEFAULT 0,
  complete_status            TINYINT        NOT NULL DEFAULT 0,
  update_at                  DATETIME       NULL DEFAULT NULL,
  create_date                DATETIME       NULL DEFAULT NULL,
  select_date                DATETIME       NULL DEFAULT NULL,
  delivery_date              DATETIME       NULL DEFAULT NULL,
  complete_date              DATETIME       NULL DEFAULT NULL,
  withdraw_date              DATETIME       NULL DEFAULT NULL,
  cur_default_type           TINYINT        NOT NULL DEFAULT 0,
  withdraw_status            TINYINT        NOT NULL DEFAULT 0,
  lead_team_id               VARCHAR(32)    NOT NULL DEFAULT '',
  team_id                    VARCHAR(32)    NOT NULL DEFAULT '',
  settle_status              TINYINT        NOT NULL DEFAULT 0,
  team_income                DECIMAL(16,6)  NOT NULL DEFAULT 0,
  team_point                 BIGINT         NOT NULL DEFAULT 0,
  cur_break_at               DATETIME       NULL DEFAULT NULL,
  PRIMARY KEY (task_id),
  KEY idx_talent_stage (talent_id, task_stage),
  KEY idx_project_id (project_id),
  KEY idx_lead_team_id (lead_team_id),
  KEY idx_team_id (team_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='tasks: one per talent and project';

CREATE TABLE IF NOT EXISTS brovvik_script_info (
  script_id             BIGINT        NOT NULL AUTO_INCREMENT,
  task_id               VARCHAR(32)   NOT NULL DEFAULT '',
  title                 VARCHAR(255)  NOT NULL DEFAULT '',
  content               TEXT          NOT NULL DEFAULT '',
  revise_opinion        TEXT          NOT NULL DEFAULT '',
  is_submit             TINYINT       NOT NULL DEFAULT 0,
  is_review             TINYINT       NOT NULL DEFAULT 0,
  is_ok                 TINYINT       NOT NULL DEFAULT 0,
  create_at             DATETIME      NULL DEFAULT NULL,
  submit_at             DATETIME      NULL DEFAULT NULL,
  agree_at              DATETIME      NULL DEFAULT NULL,
  reject_at             DATETIME      NULL DEFAULT NULL,
  auto_agree_at         DATETIME      NULL DEFAULT NULL,
  auto_script_break_at  DATETIME      NULL DEFAULT NULL,
  auto_sketch_break_at  DATETIME      NULL DEFAULT NULL,
  PRIMARY KEY (script_id),
  KEY idx_task_id (task_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='script versions of tasks';

CREATE TABLE IF NOT EXISTS brovvik_sketch_info (
  sketch_id             BIGINT        NOT NULL AUTO_INCREMENT,
  task_id               VARCHAR(32)   NOT NULL DEFAULT '',
  title                 VARCHAR(255)  NOT NULL DEFAULT '',
  type                  TINYINT       NOT NULL DEFAULT 0,
  content               TEXT          NOT NULL DEFAULT '',
  revise_opinion        TEXT          NOT NULL DEFAULT '',
  is_submit             TINYINT       NOT NULL DEFAULT 0,
  is_review             TINYINT       NOT NULL DEFAULT 0,
  is_ok                 TINYINT       NOT NULL DEFAULT 0,
  create_at             DATETIME      NULL DEFAULT NULL,
  agree_at              DATETIME      NULL DEFAULT NULL,
  reject_at             DATETIME      NULL DEFAULT NULL,
  submit_at             DATETIME      NULL DEFAULT NULL,
  auto_agree_at         DATETIME      NULL DEFAULT NULL,
  auto_link_break_at    DATETIME      NULL DEFAULT NULL,
  auto_sketch_break_at  DATETIME      NULL DEFAULT NULL,
  PRIMARY KEY (sketch_id),
  KEY idx_task_id (task_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='sketch versions of tasks';

CREATE TABLE IF NOT EXISTS brovvik_link_info (
  link_id             BIGINT        NOT NULL AUTO_INCREMENT,
  task_id             VARCHAR(32)   NOT NULL DEFAULT '',
  link_url            VARCHAR(1024) NOT NULL DEFAULT '',
  photo_url           VARCHAR(1024) NOT NULL DEFAULT '',
  revise_opinion      TEXT          NOT NULL DEFAULT '',
  is_submit           TINYINT       NOT NULL DEFAULT 0,
  is_review           TINYINT       NOT NULL DEFAULT 0,
  is_ok               TINYINT       NOT NULL DEFAULT 0,
  create_at           DATETIME      NULL DEFAULT NULL,
  submit_at           DATETIME      NULL DEFAULT NULL,
  agree_at            DATETIME      NULL DEFAULT NULL,
  reject_at           DATETIME      NULL DEFAULT NULL,
  auto_agree_at       DATETIME      NULL DEFAULT NULL,
  auto_link_break_at  DATETIME      NULL DEFAULT NULL,
  auto_data_break_at  DATETIME      NULL DEFAULT NULL,
  PRIMARY KEY (link_id),
  KEY idx_task_id (task_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='published links of tasks';

CREATE TABLE IF NOT EXISTS brovvik_data_info (
  data_id             BIGINT        NOT NULL AUTO_INCREMENT,
  task_id             VARCHAR(32)   NOT NULL DEFAULT '',
  play_number         BIGINT        NOT NULL DEFAULT 0,
  like_number         BIGINT        NOT NULL DEFAULT 0,
  comment_number      BIGINT        NOT NULL DEFAULT 0,
  collect_number      BIGINT        NOT NULL DEFAULT 0,
  photo_url           VARCHAR(1024) NOT NULL DEFAULT '',
  revise_opinion      TEXT          NOT NULL DEFAULT '',
  is_submit           TINYINT       NOT NULL DEFAULT 0,
  is_review           TINYINT       NOT NULL DEFAULT 0,
  is_ok               TINYINT       NOT NULL DEFAULT 0,
  create_at           DATETIME      NULL DEFAULT NULL,
  submit_at           DATETIME      NULL DEFAULT NULL,
  agree_at            DATETIME      NULL DEFAULT NULL,
  reject_at           DATETIME      NULL DEFAULT NULL,
  auto_agree_at       DATETIME      NULL DEFAULT NULL,
  auto_data_break_at  DATETIME      NULL DEFAULT NULL,
  PRIMARY KEY (data_id),
  KEY idx_task_id (task_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='performance data of tasks';

CREATE TABLE IF NOT EXISTS brovvik_sketch_photo (
  id         BIGINT        NOT NULL AUTO_INCREMENT,
  sketch_id  BIGINT        NOT NULL DEFAULT 0,
  photo_url  VARCHAR(1024) NOT NULL DEFAULT '',
  photo_uid  VARCHAR(128)  NOT NULL DEFAULT '',
  symbol     TINYINT       NOT NULL DEFAULT 0,
  create_at  DATETIME      NULL DEFAULT NULL,
  PRIMARY KEY (id),
  KEY idx_sketch_id (sketch_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='pictures and videos of sketches';

CREATE TABLE IF NOT EXISTS brovvik_task_log (
  log_id   BIGINT        NOT NULL AUTO_INCREMENT,
  task_id  VARCHAR(32)   NOT NULL DEFAULT '',
  content  VARCHAR(512)  NOT NULL DEFAULT '',
  log_at   DATETIME      NULL DEFAULT NULL,
  PRIMARY KEY (log_id),
  KEY idx_task_id (task_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='history of tasks and sales tasks';

CREATE TABLE IF NOT EXISTS brovik_contract_info (
  contract_id        BIGINT         NOT NULL AUTO_INCREMENT,
  task_id            VARCHAR(32)    NOT NULL DEFAULT '',
  project_id         VARCHAR(64)    NOT NULL DEFAULT '',
  break_type         TINYINT        NOT NULL DEFAULT 0,
  settlement_amount  DECIMAL(12,2)  NOT NULL DEFAULT 0,
  break_at           DATETIME       NULL DEFAULT NULL,
  handle_at          DATETIME       NULL DEFAULT NULL,
  terminate_at       DATETIME       NULL DEFAULT NULL,
  default_status     TINYINT        NOT NULL DEFAULT 0,
  PRIMARY KEY (contract_id),
  KEY idx_task_id (task_id),
  KEY idx_project_id (project_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='breach records of tasks';

CREATE TABLE IF NOT EXISTS brovik_task_logistics (
  logistics_id             BIGINT        NOT NULL AUTO_INCREMENT,
  company_name             VARCHAR(128)  NOT NULL DEFAULT '',
  logistics_number         VARCHAR(128)  NOT NULL DEFAULT '',
  explorestore_starttime   DATETIME      NULL DEFAULT NULL,
  explorestore_endtime     DATETIME      NULL DEFAULT NULL,
  explorestore_period      VARCHAR(255)  NOT NULL DEFAULT '',
  coupon_code_information  VARCHAR(1024) NOT NULL DEFAULT '',
  task_id                  VARCHAR(32)   NOT NULL DEFAULT '',
  delivery_time            DATETIME      NULL DEFAULT NULL,
  things_type              TINYINT       NOT NULL DEFAULT 0,
  signed_time              DATETIME      NULL DEFAULT NULL,
  auto_sign_at             DATETIME      NULL DEFAULT NULL,
  auto_script_break_at     DATETIME      NULL DEFAULT NULL,
  auto_sketch_break_at     DATETIME      NULL DEFAULT NULL,
  status                   TINYINT       NOT NULL DEFAULT 0,
  PRIMARY KEY (logistics_id),
  UNIQUE KEY uk_task_id (task_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='sample delivery of tasks, one per task';

CREATE TABLE IF NOT EXISTS brovvik_product (
  product_id            BIGINT         NOT NULL AUTO_INCREMENT,
  product_name          VARCHAR(255)   NOT NULL DEFAULT '',
  product_type          INT            NOT NULL DEFAULT 0,
  shop_address          VARCHAR(512)   NOT NULL DEFAULT '',
  product_price         DECIMAL(12,2)  NOT NULL DEFAULT 0,
  product_detail        TEXT           NOT NULL DEFAULT '',
  product_url           VARCHAR(1024)  NOT NULL DEFAULT '',
  enterprise_id         VARCHAR(64)    NOT NULL DEFAULT '',
  created_at            DATETIME       NULL DEFAULT NULL,
  updated_at            DATETIME       NULL DEFAULT NULL,
  brand_name            VARCHAR(128)   NOT NULL DEFAULT '',
  kuaishou_product_id   BIGINT         NOT NULL DEFAULT 0,
  commission_price      VARCHAR(64)    NOT NULL DEFAULT '',
  public_commission     VARCHAR(64)    NOT NULL DEFAULT '',
  exclusive_commission  VARCHAR(64)    NOT NULL DEFAULT '',
  sales_count           VARCHAR(64)    NOT NULL DEFAULT '',
  PRIMARY KEY (product_id),
  KEY idx_enterprise_id (enterprise_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='products of projects and selections';

CREATE TABLE IF NOT EXISTS brovvik_product_photo (
  product_photo_id  BIGINT        NOT NULL AUTO_INCREMENT,
  product_id        BIGINT        NOT NULL DEFAULT 0,
  symbol            TINYINT       NOT NULL DEFAULT 0,
  photo_url         VARCHAR(1024) NOT NULL DEFAULT '',
  photo_uid         VARCHAR(128)  NOT NULL DEFAULT '',
  created_at        DATETIME      NULL DEFAULT NULL,
  PRIMARY KEY (product_photo_id),
  KEY idx_product_id (product_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='pictures of products';

-- ---------------------------------------------------------------- selections and sales tasks

CREATE TABLE IF NOT EXISTS brovvik_selection_info (
  selection_id        VARCHAR(64)    NOT NULL,
  selection_name      VARCHAR(255)   NOT NULL DEFAULT '',
  enterprise_id       VARCHAR(64)    NOT NULL DEFAULT '',
  product_id          BIGINT         NOT NULL DEFAULT 0,
  product_category    INT            NOT NULL DEFAULT 0,
  content_type        TINYINT        NOT NULL DEFAULT 0,
  selection_status    TINYINT        NOT NULL DEFAULT 0,
  status              TINYINT        NOT NULL DEFAULT 0,
  task_mode           TINYINT        NOT NULL DEFAULT 0,
  platform            INT            NOT NULL DEFAULT 0,
  sample_mode         TINYINT        NOT NULL DEFAULT 0,
  product_url         VARCHAR(1024)  NOT NULL DEFAULT '',
  sample_num          BIGINT         NOT NULL DEFAULT 0,
  remain_num          BIGINT         NOT NULL DEFAULT 0,
  commission_rate     DECIMAL(12,4)  NOT NULL DEFAULT 0,
  estimated_cost      DECIMAL(12,2)  NOT NULL DEFAULT 0,
  task_reward         DECIMAL(12,2)  NOT NULL DEFAULT 0,
  sample_condition    TEXT           NOT NULL DEFAULT '',
  reward_condition    TEXT           NOT NULL DEFAULT '',
  settlement_amount   DECIMAL(12,2)  NOT NULL DEFAULT 0,
  task_ddl            DATETIME       NULL DEFAULT NULL,
  detail              TEXT           NOT NULL DEFAULT '',
  product_snap        TEXT           NOT NULL DEFAULT '',
  product_photo_snap  TEXT           NOT NULL DEFAULT '',
  created_at          DATETIME       NULL DEFAULT NULL,
  updated_at          DATETIME       NULL DEFAULT NULL,
  submit_at           DATETIME       NULL DEFAULT NULL,
  pass_at             DATETIME       NULL DEFAULT NULL,
  pay_at              DATETIME       NULL DEFAULT NULL,
  finish_at           DATETIME       NULL DEFAULT NULL,
  fail_reason         INT            NOT NULL DEFAULT 0,
  is_read             TINYINT        NOT NULL DEFAULT 0,
  auto_task_id        BIGINT         NOT NULL DEFAULT 0,
  auto_fail_at        DATETIME       NULL DEFAULT NULL,
  PRIMARY KEY (selection_id),
  KEY idx_catalogue_page (status, selection_status, task_ddl DESC, commission_rate DESC, task_reward DESC,
                          selection_id, task_mode, sample_mode, product_category, selection_name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='product selections for sales promotion';

CREATE TABLE IF NOT EXISTS brovvik_sec_brief (
  section_brief_id  BIGINT        NOT NULL AUTO_INCREMENT,
  file_url          VARCHAR(1024) NOT NULL DEFAULT '',
  file_uid          VARCHAR(128)  NOT NULL DEFAULT '',
  selection_id      VARCHAR(64)   NOT NULL DEFAULT '',
  created_at        DATETIME      NULL DEFAULT NULL,
  file_name         VARCHAR(255)  NOT NULL DEFAULT '',
  PRIMARY KEY (section_brief_id),
  KEY idx_selection_id (selection_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='briefing files of selections';

CREATE TABLE IF NOT EXISTS brovvik_sec_example (
  example_id    BIGINT        NOT NULL AUTO_INCREMENT,
  file_url      VARCHAR(1024) NOT NULL DEFAULT '',
  file_uid      VARCHAR(128)  NOT NULL DEFAULT '',
  selection_id  VARCHAR(64)   NOT NULL DEFAULT '',
  created_at    DATETIME      NULL DEFAULT NULL,
  file_name     VARCHAR(255)  NOT NULL DEFAULT '',
  PRIMARY KEY (example_id),
  KEY idx_selection_id (selection_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='example files of selections';

CREATE TABLE IF NOT EXISTS free_strategy (
  free_strategy_id     BIGINT       NOT NULL AUTO_INCREMENT,
  strategy_id          BIGINT       NOT NULL DEFAULT 0,
  selection_id         VARCHAR(64)  NOT NULL DEFAULT '',
  fans_num             BIGINT       NOT NULL DEFAULT 0,
  sale_num             BIGINT       NOT NULL DEFAULT 0,
  strategy_status      TINYINT      NOT NULL DEFAULT 0,
  enroll_num           BIGINT       NOT NULL DEFAULT 0,
  choose_num           BIGINT       NOT NULL DEFAULT 0,
  before_delivery_num  BIGINT       NOT NULL DEFAULT 0,
  delivery_num         BIGINT       NOT NULL DEFAULT 0,
  after_delivery_num   BIGINT       NOT NULL DEFAULT 0,
  PRIMARY KEY (free_strategy_id),
  KEY idx_selection_id (selection_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='free sample rules of selections';

CREATE TABLE IF NOT EXISTS reward_strategy (
  reward_strategy_id  BIGINT         NOT NULL AUTO_INCREMENT,
  reward              DECIMAL(12,2)  NOT NULL DEFAULT 0,
  sale_actual         BIGINT         NOT NULL DEFAULT 0,
  per_reward          DECIMAL(12,2)  NOT NULL DEFAULT 0,
  strategy_status     TINYINT        NOT NULL DEFAULT 0,
  selection_id        VARCHAR(64)    NOT NULL DEFAULT '',
  PRIMARY KEY (reward_strategy_id),
  KEY idx_selection_id (selection_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='reward rules of selections';

-- task_ddl is the selection's deadline, copied at sign-up; the tabs and counters
-- of sales tasks compare it with the current time.
CREATE TABLE IF NOT EXISTS brovvik_sec_task_info (
  id                         BIGINT         NOT NULL AUTO_INCREMENT,
  task_id                    VARCHAR(32)    NOT NULL DEFAULT '',
  selection_id               VARCHAR(64)    NOT NULL DEFAULT '',
  product_id                 BIGINT         NOT NULL DEFAULT 0,
  talent_id                  VARCHAR(32)    NOT NULL DEFAULT '',
  account_id                 BIGINT         NOT NULL DEFAULT 0,
  platform_id                BIGINT         NOT NULL DEFAULT 0,
  talent_platform_info_snap  TEXT           NOT NULL DEFAULT '',
  talent_personal_info_snap  TEXT           NOT NULL DEFAULT '',
  talent_post_addr_snap      TEXT           NOT NULL DEFAULT '',
  task_reward                DECIMAL(12,2)  NOT NULL DEFAULT 0,
  talent_payment             DECIMAL(12,2)  NOT NULL DEFAULT 0,
  is_pay_payment             TINYINT        NOT NULL DEFAULT 0,
  is_pay_reward              TINYINT        NOT NULL DEFAULT 0,
  task_mode                  TINYINT        NOT NULL DEFAULT 0,
  sample_mode                TINYINT        NOT NULL DEFAULT 0,
  task_status                TINYINT        NOT NULL DEFAULT 0,
  task_stage                 TINYINT        NOT NULL DEFAULT 0,
  free_stage                 TINYINT        NOT NULL DEFAULT 0,
  reward_stage               TINYINT        NOT NULL DEFAULT 0,
  create_date                DATETIME       NULL DEFAULT NULL,
  select_date                DATETIME       NULL DEFAULT NULL,
  delivery_date              DATETIME       NULL DEFAULT NULL,
  complete_date              DATETIME       NULL DEFAULT NULL,
  withdraw_date              DATETIME       NULL DEFAULT NULL,
  complete_status            TINYINT        NOT NULL DEFAULT 0,
  logistics_status           TINYINT        NOT NULL DEFAULT 0,
  assignment_status          TINYINT UNSIGNED NOT NULL DEFAULT 0,
  update_at                  DATETIME       NULL DEFAULT NULL,
  withdraw_status            TINYINT        NOT NULL DEFAULT 0,
  lead_team_id               VARCHAR(32)    NOT NULL DEFAULT '',
  team_id                    VARCHAR(32)    NOT NULL DEFAULT '',
  team_income                BIGINT         NOT NULL DEFAULT 0,
  team_point                 BIGINT         NOT NULL DEFAULT 0,
  fans_num                   BIGINT         NOT NULL DEFAULT 0,
  sale_num                   BIGINT         NOT NULL DEFAULT 0,
  sale_actual                BIGINT         NOT NULL DEFAULT 0,
  sale_num_all               BIGINT         NOT NULL DEFAULT 0,
  task_ddl                   DATETIME       NULL DEFAULT NULL,
  PRIMARY KEY (id),
  KEY idx_task_id (task_id),
  KEY idx_talent_selection (talent_id, selection_id),
  KEY idx_selection_id (selection_id),
  KEY idx_lead_team_id (lead_team_id),
  KEY idx_team_id (team_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='sales tasks: one per talent and selection';

CREATE TABLE IF NOT EXISTS brovvik_assignment_info (
  assignment_id   BIGINT        NOT NULL AUTO_INCREMENT,
  task_id         VARCHAR(32)   NOT NULL DEFAULT '',
  link_url        VARCHAR(1024) NOT NULL DEFAULT '',
  photo_url       VARCHAR(1024) NOT NULL DEFAULT '',
  revise_opinion  TEXT          NOT NULL DEFAULT '',
  is_submit       TINYINT       NOT NULL DEFAULT 0,
  is_review       TINYINT       NOT NULL DEFAULT 0,
  is_ok           TINYINT       NOT NULL DEFAULT 0,
  create_at       DATETIME      NULL DEFAULT NULL,
  submit_at       DATETIME      NULL DEFAULT NULL,
  agree_at        DATETIME      NULL DEFAULT NULL,
  reject_at       DATETIME      NULL DEFAULT NULL,
  PRIMARY KEY (assignment_id),
  KEY idx_task_id (task_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='assignments of sales tasks';
