-- Dictionary rows. Loading this file twice is harmless: rows that already exist
-- (for example edited by the enterprise side) are kept as they are.

SET NAMES utf8mb4;

INSERT IGNORE INTO info_third_platform (platform_id, platform_name, platform_icon, platform_table_name) VALUES
  (1, '小红书',   'https://brovik-static.oss-cn-shanghai.aliyuncs.com/platform/xiaohongshu.png', 'platform_xiaohongshu_user_info'),
  (2, '抖音',     'https://brovik-static.oss-cn-shanghai.aliyuncs.com/platform/douyin.png',      'platform_douyin_user_info'),
  (3, '微博',     'https://brovik-static.oss-cn-shanghai.aliyuncs.com/platform/weibo.png',       'platform_weibo_user_info'),
  (4, '快手',     'https://brovik-static.oss-cn-shanghai.aliyuncs.com/platform/kuaishou.png',    'platform_kuaishou_user_info'),
  (5, '哔哩哔哩', 'https://brovik-static.oss-cn-shanghai.aliyuncs.com/platform/bilibili.png',    'platform_bilibili_user_info'),
  (6, '大众点评', 'https://brovik-static.oss-cn-shanghai.aliyuncs.com/platform/dianping.png',    'platform_dianping_user_info'),
  (7, '知乎',     'https://brovik-static.oss-cn-shanghai.aliyuncs.com/platform/zhihu.png',       'platform_zhihu_user_info');

-- Stages of a content-seeding task (task_stage of brovik_task_info).
INSERT IGNORE INTO info_task_stage (task_stage_id, task_stage) VALUES
  (1,  '已报名'),
  (2,  '待选中'),
  (3,  '未选中'),
  (4,  '待发货'),
  (5,  '已发货'),
  (6,  '已签收'),
  (7,  '待传脚本'),
  (8,  '脚本待审'),
  (9,  '待传初稿'),
  (10, '初稿待审'),
  (11, '待传链接'),
  (12, '链接待审'),
  (13, '待传数据'),
  (14, '数据待审'),
  (15, '已结案'),
  (16, '已终止');

-- Stages of a sales task (task_stage of brovvik_sec_task_info).
INSERT IGNORE INTO info_sectask_stage (task_stage_id, task_stage) VALUES
  (1,  '待确认'),
  (2,  '待审核'),
  (3,  '已报名'),
  (4,  '未通过'),
  (5,  '已失效'),
  (6,  '待发货'),
  (7,  '已发货'),
  (8,  '已签收'),
  (9,  '作业待审'),
  (10, '已结案');

-- Message texts. %s is where the mini-program puts the project_name of the
-- message row (the project or selection the message is about).
INSERT IGNORE INTO info_message (id, text) VALUES
  (1,  '您报名的项目【%s】已报名成功，请耐心等待品牌方选择'),
  (2,  '恭喜！您已被项目【%s】选中，请留意样品寄送进度'),
  (3,  '很遗憾，您未被项目【%s】选中，看看其他项目吧'),
  (4,  '项目【%s】的样品已发货，请注意查收'),
  (5,  '项目【%s】的样品已签收，请按时提交脚本'),
  (6,  '项目【%s】的脚本已通过审核，请按时提交初稿'),
  (7,  '项目【%s】的脚本未通过审核，请根据修改意见重新提交'),
  (8,  '项目【%s】的初稿已通过审核，请按时发布并提交链接'),
  (9,  '项目【%s】的初稿未通过审核，请根据修改意见重新提交'),
  (10, '您已提交项目【%s】的脚本，请等待品牌方审核'),
  (11, '您已提交项目【%s】的初稿，请等待品牌方审核'),
  (12, '您已提交项目【%s】的作品链接，请等待品牌方审核'),
  (13, '您已提交项目【%s】的数据，请等待品牌方审核'),
  (14, '项目【%s】的链接已通过审核，请按时提交数据'),
  (15, '项目【%s】的链接未通过审核，请根据修改意见重新提交'),
  (16, '项目【%s】的数据已通过审核，任务已结案，稿费将发放至您的钱包'),
  (17, '项目【%s】的数据未通过审核，请根据修改意见重新提交'),
  (18, '项目【%s】的脚本已逾期，请尽快提交'),
  (19, '项目【%s】的初稿已逾期，请尽快提交'),
  (20, '项目【%s】的链接已逾期，请尽快提交'),
  (21, '项目【%s】的数据已逾期，请尽快提交'),
  (22, '项目【%s】的任务已终止'),
  (23, '您报名的带货任务【%s】已通过，样品即将寄出'),
  (24, '带货任务【%s】的作业已通过审核，奖励将发放至您的钱包'),
  (25, '您已申请提现项目【%s】的稿费收益，请等待打款'),
  (26, '您已申请提现【%s】的团队收益，请等待打款'),
  (27, '您已申请提现带货任务【%s】的样品返款，请等待打款'),
  (28, '您已申请提现带货任务【%s】的带货奖励，请等待打款'),
  (29, '您已上传带货任务【%s】的作业，请等待品牌方审核');

INSERT IGNORE INTO info_bank (id, name) VALUES
  (1,  '中国工商银行'),
  (2,  '中国农业银行'),
  (3,  '中国银行'),
  (4,  '中国建设银行'),
  (5,  '交通银行'),
  (6,  '中国邮政储蓄银行'),
  (7,  '招商银行'),
  (8,  '中信银行'),
  (9,  '中国光大银行'),
  (10, '华夏银行'),
  (11, '中国民生银行'),
  (12, '广发银行'),
  (13, '平安银行'),
  (14, '兴业银行'),
  (15, '上海浦东发展银行'),
  (16, '浙商银行');

INSERT IGNORE INTO info_talent_age_bracket (age_aid, age_bracket_discribe) VALUES
  (1, '18岁以下'),
  (2, '18-24岁'),
  (3, '25-30岁'),
  (4, '31-35岁'),
  (5, '36-40岁'),
  (6, '41-50岁'),
  (7, '50岁以上');

INSERT IGNORE INTO info_talent_skilled_area (skilled_id, skilled_areas) VALUES
  (1,  '美妆护肤'),
  (2,  '时尚穿搭'),
  (3,  '美食探店'),
  (4,  '母婴亲子'),
  (5,  '数码科技'),
  (6,  '家居生活'),
  (7,  '旅行出游'),
  (8,  '运动健身'),
  (9,  '萌宠'),
  (10, '知识科普'),
  (11, '情感生活'),
  (12, '搞笑娱乐');

INSERT IGNORE INTO info_product_type (product_type_id, product_type) VALUES
  (1,  '美妆护肤'),
  (2,  '服饰鞋包'),
  (3,  '食品饮料'),
  (4,  '母婴用品'),
  (5,  '数码家电'),
  (6,  '家居日用'),
  (7,  '运动户外'),
  (8,  '宠物用品'),
  (9,  '图书文娱'),
  (10, '本地生活'),
  (11, '其他');

-- Deadlines of the automatic steps, in whole hours.
INSERT IGNORE INTO info_auto_task (auto_task_id, sign_in_offline, sign_in_virtual, review_in_mv, review_unlimited,
  postreview, case_close, invalid, draft_default_in_pic, draft_default_in_mv, script_default, link_breach,
  case_close_default, selectioninvalid) VALUES
  (1, 72, 48, 48, 72, 48, 168, 168, 96, 120, 72, 48, 72, 168);
